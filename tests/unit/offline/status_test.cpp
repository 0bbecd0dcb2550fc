/*
 * Checks how the clock, pass and snapshot files in the offline folder turn into the status reply.
 * Table tests write raw bytes, set a time, run a command or the clock guard and compare the reply
 * or the bytes left behind, apart from the completeness table, which judges JSON values alone. The
 * time cases rest on one rule: clock.json holds the latest time seen, the given time is judged
 * against it, and the later of the two is compared with the expiry. Several other tests chain
 * commands, so what one call leaves on disk is the input of the next.
 */
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "offline/commands.hpp"
#include "offline/json_file.hpp"
#include "offline/status.hpp"
#include "offline/store.hpp"
#include "offline_test_support.hpp"

namespace halvane::offline::testing {
namespace {

class offline_pass_status : public offline_fixture {};

struct guard_case {
    const char* name;
    std::string clock_file_bytes;  // empty: no clock.json
    std::int64_t now;
    // On success this is the later of now and the stored latest, not now itself: latest 10000 and
    // now 9000 give 10000.
    std::optional<std::int64_t> effective;  // nothing: turned back
    std::string clock_after;                // empty: no clock.json
};

// GoogleTest finds this through the struct's namespace and prints the case name when a test fails;
// without it the struct would appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const guard_case& c) { return out << c.name; }

class offline_clock_guard : public offline_fixture, public ::testing::WithParamInterface<guard_case> {};

TEST_P(offline_clock_guard, judges_and_moves_forward) {
    const guard_case& c = GetParam();
    std::filesystem::create_directories(offline_path());
    if (!c.clock_file_bytes.empty()) put("clock.json", c.clock_file_bytes);
    const offline_store store(offline_path(), files::system_file_system());
    EXPECT_EQ(run_clock_guard(store, c.now), c.effective);
    // An absent file reads as empty text here, so a case can demand that the guard created none.
    EXPECT_EQ(get("clock.json").value_or(""), c.clock_after);
}

// A lag of up to 3600 seconds is accepted: 10000 - 6400 = 3600 passes, 6399 lags by 3601 and is
// refused. The file changes just when now is later than latest; a refused time leaves it alone.
// Without a file, or with one that holds no 64-bit integer as latest, the guard starts from 0, so
// now = 5 is accepted and stored, while a latest of 99999 taken at its word would refuse it. In
// the last row adding 3600 to now would overflow.
INSTANTIATE_TEST_SUITE_P(
    cases, offline_clock_guard,
    ::testing::Values(
        guard_case{"behind_by_exactly_the_tolerance", R"({"latest":10000})", 6400, 10000, R"({"latest":10000})"},
        guard_case{"behind_by_one_more", R"({"latest":10000})", 6399, std::nullopt, R"({"latest":10000})"},
        guard_case{"ahead_moves_latest", R"({"latest":10000})", 20000, 20000, R"({"latest":20000})"},
        guard_case{"slightly_behind_keeps_latest", R"({"latest":10000})", 9000, 10000, R"({"latest":10000})"},
        guard_case{"equal_writes_nothing", R"({"latest":10000})", 10000, 10000, R"({"latest":10000})"},
        guard_case{"no_file_starts_from_zero", "", 5, 5, R"({"latest":5})"},
        guard_case{"zero_time_without_file_writes_nothing", "", 0, 0, ""},
        guard_case{"damaged_file_restarts_from_zero", R"({"latest":99999)", 5, 5, R"({"latest":5})"},
        guard_case{"fractional_latest_counts_as_zero", R"({"latest":99999.0})", 5, 5, R"({"latest":5})"},
        guard_case{"latest_as_text_counts_as_zero", R"({"latest":"99999"})", 5, 5, R"({"latest":5})"},
        guard_case{"latest_beyond_64_bits_counts_as_zero", R"({"latest":9223372036854775808})", 5, 5,
                   R"({"latest":5})"},
        guard_case{"array_counts_as_zero", "[99999]", 5, 5, R"({"latest":5})"},
        guard_case{"negative_latest_used_as_is", R"({"latest":-50})", 0, 0, R"({"latest":0})"},
        guard_case{"largest_latest_does_not_wrap", R"({"latest":9223372036854775807})", 9223372036854775807 - 3600,
                   9223372036854775807, R"({"latest":9223372036854775807})"},
        guard_case{"largest_now_does_not_wrap", R"({"latest":10})", 9223372036854775807, 9223372036854775807,
                   R"({"latest":9223372036854775807})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(offline_pass_status, failed_clock_write_is_ignored) {
    save_pass();
    // Puts the time ahead of the latest that save_pass stored, so the guard has something to write
    // and meets the fault. An unchanged time would write nothing.
    m_now += 100;
    const failing_file_system full(fault::write, ENOSPC);
    const reply status = offline_status(context(full), app_data());
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ((*status)["usable"], true);
    EXPECT_EQ(get("clock.json"), R"({"latest":1893456000})");
}

// The four states, and which reason wins when more than one applies.
struct state_case {
    const char* name;
    std::optional<std::string> pass_bytes;
    std::string clock_bytes;
    std::int64_t now;
    // JSON null stands for a usable pass; the test derives the expected usable flag from it.
    json reason;
};

std::ostream& operator<<(std::ostream& out, const state_case& c) { return out << c.name; }

class offline_pass_states : public offline_fixture, public ::testing::WithParamInterface<state_case> {};

TEST_P(offline_pass_states, give_the_reason) {
    const state_case& c = GetParam();
    std::filesystem::create_directories(offline_path());
    if (c.pass_bytes) put("pass.json", *c.pass_bytes);
    put("clock.json", c.clock_bytes);
    m_now = c.now;
    const reply status = offline_status(context(), app_data());
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ((*status)["reason"], c.reason);
    EXPECT_EQ((*status)["usable"], c.reason.is_null());
    // Parsing alone decides has_pass: the texts [1,2] and null give true although neither is a
    // usable pass, and damaged bytes give false.
    EXPECT_EQ((*status)["has_pass"], c.pass_bytes && parse_json_document(*c.pass_bytes));
}

const std::string pass_2030 = make_pass("2030-01-01T00:00:00Z").dump();
const std::string clock_at(std::int64_t t) { return json{{"latest", t}}.dump(); }

// The turned-back reason comes before the run-out reason. With latest at year_2030 and now 3600
// seconds earlier, the lag is tolerated, but the expiry is compared with latest, so the pass has
// run out. A lag of 4000 seconds (5000 - 1000) is refused even though both times lie before the
// expiry. The expiry second itself is already too late; one second earlier is still usable. An
// unreadable expiry, or a stored pass that is not an object, counts as run out.
INSTANTIATE_TEST_SUITE_P(
    cases, offline_pass_states,
    ::testing::Values(state_case{"not_set_up", std::nullopt, clock_at(0), year_2030, no_pass_reason},
                      state_case{"damaged_pass_is_not_set_up", R"({"sig":)", clock_at(0), year_2030, no_pass_reason},
                      state_case{"usable_one_second_before_expiry", pass_2030, clock_at(0), year_2030 - 1, nullptr},
                      state_case{"run_out_at_exactly_the_expiry", pass_2030, clock_at(0), year_2030,
                                 pass_run_out_reason},
                      state_case{"clock_moved_back_within_tolerance_is_judged_by_latest", pass_2030,
                                 clock_at(year_2030), year_2030 - 3600, pass_run_out_reason},
                      state_case{"turned_back_wins_over_run_out", pass_2030, clock_at(year_2030 + 100000),
                                 year_2030 - 1, clock_turned_back_reason},
                      state_case{"turned_back_while_still_valid", pass_2030, clock_at(year_2030 - 1000),
                                 year_2030 - 5000, clock_turned_back_reason},
                      state_case{"unreadable_expiry_is_run_out", R"({"business_id":"b","expires_at":"soon"})",
                                 clock_at(0), 10, pass_run_out_reason},
                      state_case{"pass_as_array_is_run_out", "[1,2]", clock_at(0), 10, pass_run_out_reason},
                      state_case{"pass_as_null_is_stored", "null", clock_at(0), 10, pass_run_out_reason}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(offline_pass_status, status_without_object_pass_has_null_fields) {
    put("pass.json", "[1,2]");
    const reply status = offline_status(context(), app_data());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(serialise_json(*status), R"({"business_id":null,"expires_at":null,"has_pass":true,"queue_count":0,)"
                                       R"("reason":"Offline check-in has run out. Connect to the internet and open )"
                                       R"(Halvane to renew it.","usable":false})");
}

struct snapshot_case {
    const char* name;
    std::optional<std::string> bytes;
    // An empty optional and a JSON null inside it are different results: the first expects no key,
    // the second expects the key with the value null.
    std::optional<json> snapshot_at;  // nothing: key left out
};

std::ostream& operator<<(std::ostream& out, const snapshot_case& c) { return out << c.name; }

class offline_snapshot_time : public offline_fixture, public ::testing::WithParamInterface<snapshot_case> {};

TEST_P(offline_snapshot_time, is_copied_from_a_readable_snapshot) {
    put("pass.json", make_pass().dump());
    if (GetParam().bytes) put("snapshot.json", *GetParam().bytes);
    const reply status = offline_status(context(), app_data());
    ASSERT_TRUE(status.has_value());
    if (GetParam().snapshot_at) {
        EXPECT_EQ(status->at("snapshot_at"), *GetParam().snapshot_at);
    } else {
        EXPECT_FALSE(status->contains("snapshot_at")) << status->dump();
    }
}

// A snapshot that is not one whole document leaves the key out. One that parses but has no
// generated_at at its top level gives null, whether it is an object, an array, a number or null.
// The value keeps its type, so an object is passed on as an object. With duplicate keys the last
// one wins, also when one value is a scalar and the other is structured.
INSTANTIATE_TEST_SUITE_P(
    cases, offline_snapshot_time,
    ::testing::Values(
        snapshot_case{"absent", std::nullopt, std::nullopt},
        snapshot_case{"damaged", R"({"generated_at":"2030-01-01T00:00:00Z")", std::nullopt},
        snapshot_case{"trailing_data", R"({"generated_at":"t"} x)", std::nullopt},
        snapshot_case{"text", R"({"people":[],"generated_at":"2030-01-01T00:00:00Z"})", json("2030-01-01T00:00:00Z")},
        snapshot_case{"kept_as_stored", R"({"generated_at":{"at":[1,{"b":2}]},"people":[{"generated_at":"no"}]})",
                      json::parse(R"({"at":[1,{"b":2}]})")},
        snapshot_case{"nested_one_is_not_it", R"({"events":{"generated_at":"no"},"people":[]})", json(nullptr)},
        snapshot_case{"last_of_duplicate_keys", R"({"generated_at":1,"generated_at":2})", json(2)},
        snapshot_case{"scalar_after_structured", R"({"generated_at":{"a":1},"generated_at":"t"})", json("t")},
        snapshot_case{"structured_after_scalar", R"({"generated_at":"t","generated_at":[1]})", json::array({1})},
        snapshot_case{"null_snapshot", "null", json(nullptr)},
        snapshot_case{"array_snapshot", R"([{"generated_at":"no"}])", json(nullptr)},
        snapshot_case{"number_snapshot", "42", json(nullptr)}),
    [](const auto& info) { return std::string(info.param.name); });

struct completeness_case {
    const char* name;
    json pass;
    bool complete;
};

std::ostream& operator<<(std::ostream& out, const completeness_case& c) { return out << c.name; }

class offline_pass_completeness : public ::testing::TestWithParam<completeness_case> {};

TEST_P(offline_pass_completeness, needs_sig_business_and_readable_expiry) {
    EXPECT_EQ(pass_is_complete(GetParam().pass), GetParam().complete);
}

// The sig has to be there and not null, but may be empty. A numeric business_id is refused. The
// expiry has to be text that reads as a time: 2030-01-01T00:00Z passes without seconds, a bare
// date does not, nor does a number. Completeness ignores the present time, so a pass from 1999 is
// complete and the status has to report it as run out.
INSTANTIATE_TEST_SUITE_P(
    cases, offline_pass_completeness,
    ::testing::Values(
        completeness_case{"minimal", {{"sig", ""}, {"business_id", "b"}, {"expires_at", "2030-01-01T00:00Z"}}, true},
        completeness_case{"expired_is_still_complete", make_pass("1999-01-01T00:00:00Z"), true},
        completeness_case{
            "numeric_business", {{"sig", ""}, {"business_id", 7}, {"expires_at", "2030-01-01T00:00Z"}}, false},
        completeness_case{"no_sig", {{"business_id", "b"}, {"expires_at", "2030-01-01T00:00Z"}}, false},
        completeness_case{
            "null_sig", {{"sig", nullptr}, {"business_id", "b"}, {"expires_at", "2030-01-01T00:00Z"}}, false},
        completeness_case{
            "unreadable_expiry", {{"sig", ""}, {"business_id", "b"}, {"expires_at", "2030-01-01"}}, false},
        completeness_case{"numeric_expiry", {{"sig", ""}, {"business_id", "b"}, {"expires_at", 1893456000}}, false},
        completeness_case{"array", json::array({"sig", "business_id", "expires_at"}), false},
        completeness_case{"null", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(offline_pass_status, incomplete_pass_writes_nothing) {
    save_pass(make_pass(), json{{"generated_at", "first"}});
    const auto pass = get("pass.json"), snapshot = get("snapshot.json"), clock = get("clock.json");
    // Moves the time so that a clock write would show, as latest would grow by 500. The unchanged
    // clock.json below then proves that a refused pass stores no time either.
    m_now += 500;
    json no_sig = make_pass();
    no_sig.erase("sig");
    const reply saved = offline_save_pass(context(), app_data(), no_sig, json{{"generated_at", "second"}});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "That offline pass is not complete.");
    EXPECT_EQ(get("pass.json"), pass);
    EXPECT_EQ(get("snapshot.json"), snapshot);
    EXPECT_EQ(get("clock.json"), clock);
}

TEST_F(offline_pass_status, saved_pass_expiring_in_an_hour_is_usable) {
    const reply saved = offline_save_pass(context(), app_data(), make_pass("2030-01-01T01:00:00Z"),
                                          json{{"generated_at", "2029-12-31T23:00:00Z"}});
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(serialise_json(*saved),
              R"({"business_id":"biz_1","expires_at":"2030-01-01T01:00:00Z","has_pass":true,)"
              R"("queue_count":0,"reason":null,"snapshot_at":"2029-12-31T23:00:00Z","usable":true})");
}

// An expired pass is complete, so it is stored and just the reason tells that it cannot be used.
// The null snapshot is written as a file too, hence a null snapshot_at and not a missing key.
TEST_F(offline_pass_status, expired_pass_is_saved_and_reported_run_out) {
    const reply saved = offline_save_pass(context(), app_data(), make_pass("2000-01-01T00:00:00Z"), nullptr);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ((*saved)["reason"], pass_run_out_reason);
    EXPECT_EQ((*saved)["snapshot_at"], nullptr);
    EXPECT_EQ(get("snapshot.json"), "null");
    EXPECT_EQ(offline_snapshot(context(), app_data()), json(nullptr));
}

TEST_F(offline_pass_status, clearing_keeps_queue_and_clock_and_may_repeat) {
    save_pass(make_pass(), json{{"generated_at", "t"}, {"people", json::array()}});
    ASSERT_TRUE(add(make_checkin("a")).has_value());
    const auto queue_before = get("queue.json"), clock_before = get("clock.json");
    // The second round finds no pass or snapshot to delete and must still succeed with the same
    // reply.
    for (int round = 0; round < 2; ++round) {
        const reply cleared = offline_clear_pass(context(), app_data());
        ASSERT_TRUE(cleared.has_value());
        EXPECT_EQ(serialise_json(*cleared),
                  R"({"has_pass":false,"queue_count":1,"reason":"Offline check-in is set up when )"
                  R"(Halvane is opened online on this computer.","usable":false})");
    }
    EXPECT_FALSE(std::filesystem::exists(offline_path("pass.json")));
    EXPECT_FALSE(std::filesystem::exists(offline_path("snapshot.json")));
    EXPECT_EQ(get("queue.json"), queue_before);
    // Without clock.json the guard starts from zero, so deleting it along with the pass would make
    // it forget the latest time and accept a clock that was turned back.
    EXPECT_EQ(get("clock.json"), clock_before);
    EXPECT_EQ(queue().size(), 1u);
}

TEST_F(offline_pass_status, snapshot_and_queue_are_readable_in_every_state) {
    const json snapshot = {{"generated_at", "t"}, {"people", {{{"id", "p1"}}}}};
    save_pass(make_pass("2030-01-01T01:00:00Z"), snapshot);
    ASSERT_TRUE(add(make_checkin("a")).has_value());
    // The pass expires 3600 seconds after year_2030, so the first time is past the expiry, and its
    // status call raises latest to year_2030 + 7200. The second time is then 14400 seconds behind
    // latest, more than the 3600 allowed.
    for (std::int64_t now : {year_2030 + 7200 /* run out */, year_2030 - 7200 /* turned back */}) {
        m_now = now;
        ASSERT_FALSE(offline_status(context(), app_data())->at("usable").get<bool>());
        EXPECT_EQ(offline_snapshot(context(), app_data()), snapshot);
        EXPECT_EQ(queue().size(), 1u);
    }
}

// The system time is read once per command, and only by the commands that
// judge the pass.
TEST_F(offline_pass_status, clock_is_read_once_by_the_commands_that_need_it) {
    save_pass();
    int reads = 0;
    const command_context counting{m_lock, files::system_file_system(), [&] {
                                       ++reads;
                                       return m_now;
                                   }};
    // Starts from zero for each command and demands success, since a command that failed early
    // could show a low count for the wrong reason.
    const auto reads_of = [&](auto&& command) {
        reads = 0;
        EXPECT_TRUE(command().has_value());
        return reads;
    };
    EXPECT_EQ(reads_of([&] { return offline_status(counting, app_data()); }), 1);
    EXPECT_EQ(reads_of([&] { return offline_add(counting, app_data(), make_checkin("x")); }), 1);
    EXPECT_EQ(reads_of([&] { return offline_save_pass(counting, app_data(), make_pass(), nullptr); }), 1);
    EXPECT_EQ(reads_of([&] { return offline_clear_pass(counting, app_data()); }), 1);
    // The pass is cleared by now, so these three also show that the snapshot and the queue can be
    // used without one.
    EXPECT_EQ(reads_of([&] { return offline_snapshot(counting, app_data()); }), 0);
    EXPECT_EQ(reads_of([&] { return offline_queue(counting, app_data()); }), 0);
    EXPECT_EQ(reads_of([&] { return offline_remove(counting, app_data(), {"x"}); }), 0);
}

}  // namespace
}  // namespace halvane::offline::testing

// How large the offline files may grow: a save refuses a pass or a snapshot
// past its bound, an add refuses an entry that would take queue.json past
// 64 MiB, and a queue that an earlier version let grow past that is still
// listed and emptied, never cut short.
#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "offline/canonical_json.hpp"
#include "offline/commands.hpp"
#include "offline_test_support.hpp"

namespace halvane::offline::testing {
namespace {

constexpr std::size_t kib = 1024;
constexpr std::size_t mib = 1024 * kib;
const std::string queue_full_sentence = "Too many entries are waiting. Connect to the internet to send them.";

// The reply as one value: what it resolved with, or its sentence.
json outcome(const reply& answer) { return answer.has_value() ? *answer : json(answer.error()); }

// `value` with a "note" of filler that makes its compact text `bytes` long.
json padded_to(json value, std::size_t bytes) {
    value["note"] = "";
    value["note"] = std::string(bytes - serialise_json(value).size(), 'x');
    return value;
}

struct save_case {
    const char* name;
    std::size_t pass_bytes;
    std::size_t snapshot_bytes;
    const char* refusal;  // nullptr: saved
};

std::ostream& operator<<(std::ostream& out, const save_case& c) { return out << c.name; }

class offline_save_bounds : public offline_fixture, public ::testing::WithParamInterface<save_case> {};

// A refused save writes nothing: the former pass and snapshot stay, and so
// does the clock.
TEST_P(offline_save_bounds, refuses_past_the_bound_and_writes_nothing) {
    save_pass(make_pass("2030-06-01T00:00:00Z"), json{{"generated_at", "former"}});
    const auto former = offline_files();
    const json pass = padded_to(make_pass(), GetParam().pass_bytes);
    const json snapshot = padded_to(json{{"generated_at", "newer"}}, GetParam().snapshot_bytes);
    m_now += 60;
    const reply saved = offline_save_pass(context(), app_data(), pass, snapshot);
    if (GetParam().refusal) {
        EXPECT_EQ(outcome(saved), json(GetParam().refusal));
        EXPECT_EQ(offline_files(), former);
        return;
    }
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ((*saved)["snapshot_at"], "newer");
    EXPECT_EQ(get("pass.json")->size(), GetParam().pass_bytes);
    EXPECT_EQ(get("snapshot.json")->size(), GetParam().snapshot_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    cases, offline_save_bounds,
    ::testing::Values(save_case{"pass_of_60_KiB", 60 * kib, 2 * kib, nullptr},
                      save_case{"pass_of_exactly_64_KiB", 64 * kib, 2 * kib, nullptr},
                      save_case{"pass_one_byte_past_64_KiB", 64 * kib + 1, 2 * kib, "The offline pass is too large."},
                      save_case{"pass_of_65_KiB", 65 * kib, 2 * kib, "The offline pass is too large."},
                      save_case{"snapshot_one_byte_past_64_MiB", 1 * kib, 64 * mib + 1,
                                "The offline snapshot is too large."},
                      save_case{"both_too_large_names_the_pass", 65 * kib, 64 * mib + 1,
                                "The offline pass is too large."}),
    [](const auto& info) { return std::string(info.param.name); });

class offline_queue_bound : public offline_fixture {
protected:
    void SetUp() override { save_pass(); }

    // Fills queue.json, its compact text followed by `after`, so that an
    // entry with an id of ten letters makes it exactly 64 MiB in compact
    // JSON, and one of eleven letters a byte more.
    void fill_to_just_below_the_bound(std::string_view after) {
        ASSERT_EQ(add(make_checkin("probe")), json({{"queued", 1}}));
        const std::string probe = *get("queue.json");
        const std::size_t entry_bytes = probe.size() - 2 - std::string("probe").size() + 10;
        const std::size_t filler_bytes = 64 * mib - 1 - entry_bytes - probe.size() - 1;
        const json filler = padded_to(json{{"id", "filler"}, {"type", "checkin"}}, filler_bytes);
        put("queue.json", serialise_json(json::array({json::parse(probe)[0], filler})) + std::string(after));
    }
};

// A queue in the program's own form gets the entry written in.
TEST_F(offline_queue_bound, takes_an_entry_up_to_64_MiB_and_refuses_one_byte_more) {
    fill_to_just_below_the_bound("");
    const std::optional<std::string> full = get("queue.json");
    EXPECT_EQ(outcome(add(make_checkin(std::string(11, 'b')))), json(queue_full_sentence));
    EXPECT_EQ(get("queue.json"), full);
    EXPECT_EQ(add(make_checkin(std::string(10, 'a'))), json({{"queued", 3}}));
    EXPECT_EQ(std::filesystem::file_size(offline_path("queue.json")), 64 * mib);
}

// Any other queue is parsed and written out again, and measured as it would
// be written.
TEST_F(offline_queue_bound, measures_a_queue_in_another_form_as_it_would_be_written) {
    fill_to_just_below_the_bound("\n");
    const std::optional<std::string> full = get("queue.json");
    EXPECT_EQ(outcome(add(make_checkin(std::string(11, 'b')))), json(queue_full_sentence));
    EXPECT_EQ(get("queue.json"), full);
}

class offline_oversized_queue : public offline_fixture {
protected:
    void SetUp() override { save_pass(); }

    // Nine check-ins as an earlier version stored them, each with its own
    // copy of an 8 MiB pass: over 70 MiB.
    static std::string earlier_versions_queue() {
        json entries = json::array();
        for (int i = 0; i < 9; ++i) {
            json pass = make_pass();
            pass["sig"] = std::string(8 * mib, 's');
            entries.push_back({{"check_in", true}, {"created_at", "2029-12-31T09:00:00Z"}, {"event", nullptr},
                               {"id", "old-" + std::to_string(i)}, {"label", "Anna Berg"}, {"member_id", "p_1"},
                               {"pass", std::move(pass)}, {"type", "checkin"}, {"visitor", nullptr}});
        }
        return serialise_json(entries);
    }

    std::vector<std::string> queued_ids() {
        std::vector<std::string> ids;
        for (const json& stored : queue()) ids.push_back(stored.at("id"));
        return ids;
    }
};

TEST_F(offline_oversized_queue, refuses_adds_but_is_listed_and_emptied_whole) {
    const std::string earlier = earlier_versions_queue();
    ASSERT_GT(earlier.size(), 70 * mib);
    put("queue.json", earlier);

    EXPECT_EQ(outcome(add(make_checkin("new"))), json(queue_full_sentence));
    EXPECT_EQ(get("queue.json"), earlier);
    // An entry sent again after a lost reply still hears that it is queued.
    EXPECT_EQ(add(make_checkin("old-4")), json({{"queued", 9}}));

    EXPECT_EQ(queued_ids(),
              std::vector<std::string>({"old-0", "old-1", "old-2", "old-3", "old-4", "old-5", "old-6", "old-7", "old-8"}));
    EXPECT_EQ(offline_status(context(), app_data())->at("queue_count"), 9);

    // Each removal writes what is left, even while that is still past 64 MiB.
    EXPECT_EQ(offline_remove(context(), app_data(), {"old-0"}), json({{"queue_count", 8}}));
    EXPECT_GT(std::filesystem::file_size(offline_path("queue.json")), 64 * mib);
    EXPECT_EQ(offline_remove(context(), app_data(),
                             {"old-1", "old-2", "old-3", "old-4", "old-5", "old-6", "old-7", "old-8"}),
              json({{"queue_count", 0}}));
    EXPECT_EQ(get("queue.json"), "[]");
    EXPECT_EQ(add(make_checkin("new")), json({{"queued", 1}}));
}

}  // namespace
}  // namespace halvane::offline::testing

/*
 * Tests the life of the check-in queue through the commands: which entries are accepted, what is
 * stored for them, how duplicates and the limit are handled, and how entries are removed. Each
 * test starts with a saved pass, because adding depends on one, and moves m_now when time matters.
 * Where a state is hard to reach through the commands, such as a nearly full or damaged queue, the
 * test writes queue.json directly and then lets the commands read it.
 */
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "offline/commands.hpp"
#include "offline/json_file.hpp"
#include "offline/queue.hpp"
#include "offline/status.hpp"
#include "offline_test_support.hpp"

namespace halvane::offline::testing {
namespace {

class offline_check_in_queue : public offline_fixture {
protected:
    void SetUp() override { save_pass(); }

    // Fills queue.json directly with `count` stored entries.
    void fill(std::size_t count) {
        // Starting from an explicit array keeps a count of 0 valid: it gives [], where a default
        // json value would dump as null. The ids run from e0 to count - 1.
        json entries = json::array();
        for (std::size_t i = 0; i < count; ++i) {
            entries.push_back({{"id", "e" + std::to_string(i)}, {"type", "checkin"}});
        }
        put("queue.json", entries.dump());
    }
};

struct entry_case {
    const char* name;
    json entry;
    json result;  // the reply: {"queued":1} or the error text
};

std::ostream& operator<<(std::ostream& out, const entry_case& c) { return out << c.name; }

class offline_entry_checks : public offline_check_in_queue, public ::testing::WithParamInterface<entry_case> {};

TEST_P(offline_entry_checks, accept_or_refuse) {
    const reply added = add(GetParam().entry);
    // The reply's value or its error text is turned into one json value, so a single field of the
    // case can state either outcome.
    EXPECT_EQ(added.has_value() ? *added : json(added.error()), GetParam().result);
    // A refused entry must leave nothing behind, so the queue is looked at as well as the reply.
    EXPECT_EQ(queue().size(), added.has_value() ? 1u : 0u);
}

// Takes the entry by value, so each case changes its own copy. An existing key is overwritten and
// a missing one added.
json with(json entry, const char* key, json value) {
    entry[key] = std::move(value);
    return entry;
}

const json queued_one = {{"queued", 1}};
const std::string three_byte_letter = "\xE2\x82\xAC";  // the euro sign

// Used to show that the id limit counts bytes and not letters: 21 letters of three bytes make 63
// and are accepted, 22 make 66 and are refused, although both are far below 64 letters.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The cases sit on both sides of each bound: 64 bytes pass and 65 do not, and kinds must match
// exactly, so "Checkin" and "check_in" are unknown. Where both id and kind are bad, the error
// about the id must win.
INSTANTIATE_TEST_SUITE_P(
    cases, offline_entry_checks,
    ::testing::Values(
        entry_case{"id_of_one_byte", make_checkin("a"), queued_one},
        entry_case{"id_of_64_ascii", make_checkin(std::string(64, 'x')), queued_one},
        entry_case{"id_of_65_ascii", make_checkin(std::string(65, 'x')), json(no_id_text)},
        entry_case{"id_of_21_three_byte_letters", make_checkin(repeated(three_byte_letter, 21)), queued_one},
        entry_case{"id_of_22_three_byte_letters", make_checkin(repeated(three_byte_letter, 22)), json(no_id_text)},
        entry_case{"empty_id", make_checkin(""), json(no_id_text)},
        entry_case{"numeric_id", with(make_checkin("a"), "id", 5), json(no_id_text)},
        entry_case{"missing_id",
                   [] {
                       json e = make_checkin("a");
                       e.erase("id");
                       return e;
                   }(),
                   json(no_id_text)},
        entry_case{"entry_not_an_object", json::array({"a", "checkin"}), json(no_id_text)},
        entry_case{"id_checked_before_kind", with(make_checkin(""), "type", "bogus"), json(no_id_text)},
        entry_case{"visitor_kind", with(make_checkin("a"), "type", "visitor"), queued_one},
        entry_case{"kind_in_other_case", with(make_checkin("a"), "type", "Checkin"), json(unknown_kind_text)},
        entry_case{"kind_with_underscore", with(make_checkin("a"), "type", "check_in"), json(unknown_kind_text)},
        entry_case{"kind_missing",
                   [] {
                       json e = make_checkin("a");
                       e.erase("type");
                       return e;
                   }(),
                   json(unknown_kind_text)},
        entry_case{"kind_not_text", with(make_checkin("a"), "type", 1), json(unknown_kind_text)}),
    [](const auto& info) { return std::string(info.param.name); });

struct check_in_case {
    const char* name;
    // A discarded value is no JSON value at all, so it can stand for a missing key without being
    // confused with null, which is a case of its own.
    json given;  // discarded: the key is left out
    bool stored;
};

std::ostream& operator<<(std::ostream& out, const check_in_case& c) { return out << c.name; }

class offline_check_in_flag : public offline_check_in_queue, public ::testing::WithParamInterface<check_in_case> {};

// Only a real false turns the flag off. The text "false", null and 0 are not converted but
// replaced by the default, true, just as when the key is missing.
TEST_P(offline_check_in_flag, is_kept_only_when_boolean) {
    json visitor = {{"id", "v1"}, {"type", "visitor"}, {"visitor", {{"first_name", "Ola"}}}};
    if (!GetParam().given.is_discarded()) visitor["check_in"] = GetParam().given;
    ASSERT_TRUE(add(visitor).has_value());
    EXPECT_EQ(queue()[0]["check_in"], GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(cases, offline_check_in_flag,
                         ::testing::Values(check_in_case{"false", false, false}, check_in_case{"true", true, true},
                                           check_in_case{"absent", json(json::value_t::discarded), true},
                                           check_in_case{"text_false", "false", true},
                                           check_in_case{"null", nullptr, true}, check_in_case{"zero", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(offline_check_in_queue, stored_entry_has_exactly_nine_keys) {
    // The entry brings one unknown key and a created_at of its own; the first must be dropped and
    // the second replaced by the time of the add. Keys the caller left out, such as visitor, are
    // stored as null. The expected text is in sorted key order, as nlohmann::json keeps its
    // objects.
    json entry = make_checkin("a");
    entry["extra"] = "dropped";
    entry["created_at"] = "1999-01-01T00:00:00Z";
    ASSERT_TRUE(add(entry).has_value());
    EXPECT_EQ(serialise_json(queue()), R"([{"check_in":true,"created_at":"2030-01-01T00:00:00Z",)"
                                       R"("event":{"event_date":"2030-01-06","event_type":"Sunday Service"},"id":"a",)"
                                       R"("label":"Anna Berg","member_id":"p_1","pass":)" +
                                           serialise_json(make_pass()) + R"(,"type":"checkin","visitor":null}])");
}

TEST_F(offline_check_in_queue, created_at_uses_the_effective_time) {
    // The clock is set back by half an hour: accepted, but the entry is
    // stamped with the latest time seen.
    m_now -= 1800;
    // SetUp saved the pass at 2030-01-01T00:00:00Z and the clock now reads 23:30:00 on the day
    // before, so a stamp taken straight from the clock would show.
    ASSERT_TRUE(add(make_checkin("a")).has_value());
    EXPECT_EQ(queue()[0]["created_at"], "2030-01-01T00:00:00Z");
}

TEST_F(offline_check_in_queue, duplicate_is_stored_once_with_its_first_content) {
    ASSERT_EQ(add(make_checkin("a")), json({{"queued", 1}}));
    ASSERT_EQ(add(make_checkin("b")), json({{"queued", 2}}));
    // The clock moves on a minute so that a rewritten entry would be seen by its created_at of
    // 00:01:00Z, as well as by the changed label.
    m_now += 60;
    json again = make_checkin("a");
    again["label"] = "changed";
    EXPECT_EQ(add(again), json({{"queued", 2}}));
    const json stored = queue();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["label"], "Anna Berg");
    EXPECT_EQ(stored[0]["created_at"], "2030-01-01T00:00:00Z");
}

TEST_F(offline_check_in_queue, limit_refuses_the_5001st_but_not_a_duplicate) {
    // The entries e0 to e4998 leave room for exactly one more. The duplicate e17 is then accepted
    // with the count unchanged, which shows that duplicates are looked for before the limit is
    // applied.
    fill(4999);
    EXPECT_EQ(add(make_checkin("new-1")), json({{"queued", 5000}}));
    const reply refused = add(make_checkin("new-2"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), queue_full_text);
    EXPECT_EQ(add(make_checkin("e17")), json({{"queued", 5000}}));
    EXPECT_EQ(queue().size(), 5000u);
}

TEST_F(offline_check_in_queue, foreign_entries_count_and_lack_of_id_never_matches) {
    // None of the three elements has a text id, yet they count towards the size: 3 + 1 = 4.
    // Removing "5" must not match the number 5, so only "a" goes and the file returns to its first
    // bytes.
    put("queue.json", R"([{"note":"no id"},7,{"id":5}])");
    EXPECT_EQ(add(make_checkin("a")), json({{"queued", 4}}));
    const reply removed = offline_remove(context(), app_data(), {"5", "a"});
    EXPECT_EQ(removed, json({{"queue_count", 3}}));
    EXPECT_EQ(get("queue.json"), R"([{"note":"no id"},7,{"id":5}])");
}

TEST_F(offline_check_in_queue, not_usable_refuses_and_leaves_the_queue_untouched) {
    ASSERT_TRUE(add(make_checkin("a")).has_value());
    const auto before = get("queue.json");
    // The pass expires after 365 days, on 2031-01-01, so 400 days of 86400 seconds are well past
    // it.
    m_now = year_2030 + 400 * 86400;  // past the pass's expiry
    const reply refused = add(make_checkin("b"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), pass_run_out_reason);
    EXPECT_EQ(get("queue.json"), before);

    ASSERT_TRUE(offline_clear_pass(context(), app_data()).has_value());
    // With the pass gone the reason changes from run out to no pass, and the entry stored earlier
    // is still listed.
    EXPECT_EQ(add(make_checkin("b")).error(), no_pass_reason);
    EXPECT_EQ(queue().size(), 1u);
}

TEST_F(offline_check_in_queue, damaged_queue_reads_empty_and_is_replaced) {
    // One text is valid JSON of the wrong kind and the other is cut short; both must read as an
    // empty queue.
    for (const char* damaged : {R"({"id":"a"})", "[1,"}) {
        put("queue.json", damaged);
        EXPECT_EQ(queue(), json::array());
        EXPECT_EQ(offline_status(context(), app_data())->at("queue_count"), 0);
        EXPECT_EQ(add(make_checkin("a")), json({{"queued", 1}}));
        EXPECT_EQ(queue().size(), 1u);

        // The add has just replaced the damaged file, so it is put back before the removal. Even
        // with no ids to remove, that command writes a proper empty array.
        put("queue.json", damaged);
        EXPECT_EQ(offline_remove(context(), app_data(), {}), json({{"queue_count", 0}}));
        EXPECT_EQ(get("queue.json"), "[]");
    }
}

struct removal_case {
    const char* name;
    std::vector<std::string> ids;
    std::vector<std::string> left;
};

std::ostream& operator<<(std::ostream& out, const removal_case& c) { return out << c.name; }

class offline_removal : public offline_check_in_queue, public ::testing::WithParamInterface<removal_case> {};

TEST_P(offline_removal, keeps_the_others_in_order) {
    for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(add(make_checkin(id)).has_value());
    struct stat before {};
    // Taken after the three adds, as each of them replaces the file too.
    ASSERT_EQ(::stat(offline_path("queue.json").c_str(), &before), 0);
    const reply removed = offline_remove(context(), app_data(), GetParam().ids);
    EXPECT_EQ(removed, json({{"queue_count", GetParam().left.size()}}));
    std::vector<std::string> left;
    for (const json& stored : queue()) left.push_back(stored["id"]);
    EXPECT_EQ(left, GetParam().left);
    // Always rewritten, even when nothing matched: the replacement is a new file.
    struct stat after {};
    ASSERT_EQ(::stat(offline_path("queue.json").c_str(), &after), 0);
    // The new file is written while the old one still exists, so the two cannot share an inode
    // number; an equal number would mean that no replacement took place.
    EXPECT_NE(after.st_ino, before.st_ino);
}

// Ids are compared exactly, so "A" leaves "a" in place, and an id listed twice removes its entry
// once: the count goes from 3 to 2, not to 1.
INSTANTIATE_TEST_SUITE_P(cases, offline_removal,
                         ::testing::Values(removal_case{"first_and_third", {"a", "c"}, {"b"}},
                                           removal_case{"unknown_id", {"zzz"}, {"a", "b", "c"}},
                                           removal_case{"no_ids", {}, {"a", "b", "c"}},
                                           removal_case{"same_id_twice", {"b", "b"}, {"a", "c"}},
                                           removal_case{"case_differs", {"A"}, {"a", "b", "c"}},
                                           removal_case{"everything", {"c", "b", "a"}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(offline_check_in_queue, entries_survive_clearing_the_pass_and_can_be_removed) {
    ASSERT_TRUE(add(make_checkin("a")).has_value());
    ASSERT_TRUE(add(make_checkin("b")).has_value());
    ASSERT_TRUE(offline_clear_pass(context(), app_data()).has_value());
    EXPECT_EQ(queue().size(), 2u);
    // Unlike an add, a removal needs no pass, so entries can still be taken off the queue after
    // the pass is cleared.
    EXPECT_EQ(offline_remove(context(), app_data(), {"a"}), json({{"queue_count", 1}}));
}

}  // namespace
}  // namespace halvane::offline::testing

/*
 * Checks what an exception inside a command does to the lock it ran under. A file system that
 * throws from write makes an add fail, and from then on each command given that lock must be
 * refused, while errors returned in the ordinary way must leave it usable. GoogleTest builds a new
 * fixture for each test, so a lock poisoned in one does not reach the next.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "offline/commands.hpp"
#include "offline/offline_lock.hpp"
#include "offline_test_support.hpp"

namespace halvane::offline::testing {
namespace {

class offline_poisoned_lock : public offline_fixture {};

TEST_F(offline_poisoned_lock, command_that_throws_poisons_every_later_command) {
    save_pass();
    const throwing_file_system exploding;
    const reply failed = offline_add(context(exploding), app_data(), make_checkin("a"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "disk driver exploded");
    EXPECT_TRUE(m_lock.poisoned());

    // These commands run on the working file system, so their refusal can come only from the lock.
    const std::vector<reply> later = {
        offline_status(context(), app_data()),        offline_save_pass(context(), app_data(), make_pass(), nullptr),
        offline_clear_pass(context(), app_data()),    offline_snapshot(context(), app_data()),
        offline_queue(context(), app_data()),         offline_add(context(), app_data(), make_checkin("b")),
        offline_remove(context(), app_data(), {"a"}),
    };
    for (const reply& r : later) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
    }
    // Nothing was touched after the failure: the pass is still there.
    EXPECT_TRUE(get("pass.json").has_value());
}

TEST_F(offline_poisoned_lock, ordinary_failures_do_not_poison) {
    // Two ordinary failures: a write that returns -1 with ENOSPC, and an empty object given as the
    // pass. Neither throws.
    const failing_file_system full(fault::write, ENOSPC);
    EXPECT_FALSE(offline_save_pass(context(full), app_data(), make_pass(), nullptr).has_value());
    EXPECT_FALSE(offline_save_pass(context(), app_data(), json::object(), nullptr).has_value());
    EXPECT_FALSE(m_lock.poisoned());
    EXPECT_TRUE(offline_status(context(), app_data()).has_value());
}

TEST_F(offline_poisoned_lock, other_locks_are_unaffected) {
    save_pass();
    const throwing_file_system exploding;
    ASSERT_FALSE(offline_add(context(exploding), app_data(), make_checkin("a")).has_value());
    offline_lock other;
    // Built by hand because context() would bind the poisoned m_lock; the folder stays the same,
    // which shows that the state belongs to the lock and not to the files.
    const command_context fresh{other, files::system_file_system(), [] { return year_2030; }};
    EXPECT_TRUE(offline_status(fresh, app_data()).has_value());
}

}  // namespace
}  // namespace halvane::offline::testing

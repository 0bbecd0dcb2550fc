/*
 * Kills a separate process at random moments while it adds queue entries, then checks that the
 * queue file still parses and holds every entry whose success was reported. All rounds share one
 * folder, so each new child continues on the file its killed predecessor left. The check runs
 * after kill_now() has waited for the child to end, so nothing is writing by then.
 */
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "adding_child.hpp"
#include "offline/commands.hpp"
#include "offline_test_support.hpp"
#include "test_paths.hpp"

namespace halvane::offline::testing {
namespace {

TEST(offline_crash_safety, killed_writer_always_leaves_every_reported_entry) {
    halvane::testing::temp_folder app_data{"halvane-offline"};
    ASSERT_TRUE(offline_save_pass(app_data.path(), make_pass("2999-01-01T00:00:00Z"), nullptr));
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    // Grows over all rounds, so a later crash must not lose earlier entries either. The round
    // prefix keeps ids apart: r0-0, then r1-0.
    std::set<std::string> confirmed;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        adding_child child(halvane::testing::paths::crash_child, app_data.path(), "r" + std::to_string(round));
        const std::size_t reports = std::uniform_int_distribution<std::size_t>(1, 12)(random);
        ASSERT_TRUE(child.wait_for_reports(reports, std::chrono::steady_clock::now() + std::chrono::seconds(30)));
        // Let the child run on into the middle of some later add, at a moment
        // chosen at random, before it is killed.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
        const std::set<std::string> reported = child.kill_now();
        confirmed.insert(reported.begin(), reported.end());

        EXPECT_EQ(queue_problem(app_data.path(), confirmed), std::nullopt);
    }
}

}  // namespace
}  // namespace halvane::offline::testing

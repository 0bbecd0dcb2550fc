#include <algorithm>
#include <latch>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "offline/commands.hpp"
#include "offline_test_support.hpp"

namespace halvane::offline::testing {
namespace {

// Threads that add at once through the program's own entry points, sharing
// the process-wide lock, while others read the queue and the status.
TEST(offline_concurrency, parallel_adds_lose_nothing_and_store_no_id_twice) {
    halvane::testing::temp_folder app_data{"halvane-offline"};
    // The real clock is used, so the pass must last.
    ASSERT_TRUE(offline_save_pass(app_data.path(), make_pass("2999-01-01T00:00:00Z"), nullptr));

    constexpr int writers = 8, own_ids = 30, shared_ids = 20;
    std::set<std::string> expected;
    for (int i = 0; i < shared_ids; ++i) expected.insert("shared-" + std::to_string(i));
    for (int t = 0; t < writers; ++t) {
        for (int i = 0; i < own_ids; ++i) expected.insert("t" + std::to_string(t) + "-" + std::to_string(i));
    }

    std::latch start(writers + 1);
    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    std::vector<std::jthread> threads;
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([&, t] {
            // Each writer's own ids and all shared ids, in an order of its own;
            // then the shared ids once more.
            std::vector<std::string> ids;
            for (int i = 0; i < own_ids; ++i) ids.push_back("t" + std::to_string(t) + "-" + std::to_string(i));
            for (int i = 0; i < shared_ids; ++i) ids.push_back("shared-" + std::to_string(i));
            std::shuffle(ids.begin(), ids.end(), std::mt19937(static_cast<unsigned>(t)));
            for (int i = 0; i < shared_ids; ++i) ids.push_back("shared-" + std::to_string(i));
            start.arrive_and_wait();
            for (const std::string& id : ids) {
                if (!offline_add(app_data.path(), make_checkin(id))) ++failures;
            }
        });
    }
    std::size_t reads = 0;
    std::jthread reader([&] {
        start.arrive_and_wait();
        std::size_t seen = 0;
        while (writing) {
            const reply listed = offline_queue(app_data.path());
            const reply status = offline_status(app_data.path());
            if (!listed || !listed->is_array() || !status) {
                ++failures;
                continue;
            }
            // The queue only grows while nothing is removed.
            if (listed->size() < seen) ++failures;
            seen = listed->size();
            ++reads;
        }
    });
    for (auto& thread : threads) thread.join();
    writing = false;
    reader.join();

    EXPECT_EQ(failures, 0);
    EXPECT_GT(reads, 0u);
    const reply listed = offline_queue(app_data.path());
    ASSERT_TRUE(listed.has_value());
    std::multiset<std::string> stored;
    for (const json& entry : *listed) stored.insert(entry["id"].get<std::string>());
    EXPECT_EQ(stored.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), expected);
}

}  // namespace
}  // namespace halvane::offline::testing

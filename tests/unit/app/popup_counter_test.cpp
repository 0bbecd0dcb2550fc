/*
 * Checks that labels of the form popup-N count up from zero in a fresh counter, stay distinct when
 * several threads draw at once, and come from one shared instance through popup_labels().
 */
#include "app/popup_counter.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace halvane::app {
namespace {

TEST(popup_counter, labels_count_from_zero) {
    popup_counter counter;
    EXPECT_EQ(counter.next_label(), "popup-0");
    EXPECT_EQ(counter.next_label(), "popup-1");
    EXPECT_EQ(counter.next_label(), "popup-2");
}

TEST(popup_counter, windows_asking_at_once_get_different_labels) {
    popup_counter counter;
    constexpr int threads = 4;
    constexpr int per_thread = 500;
    std::vector<std::vector<std::string>> labels(threads);
    {
        std::vector<std::jthread> workers;
        for (auto& mine : labels) {
            workers.emplace_back([&counter, &mine] {
                for (int i = 0; i < per_thread; ++i) mine.push_back(counter.next_label());
            });
        }
    }
    // The jthreads joined when the inner block ended, so the vectors can be read without a lock.
    // With 4 threads drawing 500 labels each, 2000 distinct strings from popup-0 to popup-1999
    // mean no number was repeated.
    std::set<std::string> distinct;
    for (const auto& mine : labels) distinct.insert(mine.begin(), mine.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads * per_thread));
    EXPECT_TRUE(distinct.contains("popup-0"));
    EXPECT_TRUE(distinct.contains("popup-" + std::to_string(threads * per_thread - 1)));
}

TEST(popup_counter, one_counter_per_process) {
    auto& shared = popup_labels();
    EXPECT_EQ(&shared, &popup_labels());
    // Earlier code in this process may have drawn from the shared counter, so the starting number
    // is read, not assumed.
    const std::string first = shared.next_label();
    const auto number = std::stoull(first.substr(std::string{"popup-"}.size()));
    EXPECT_EQ(popup_labels().next_label(), "popup-" + std::to_string(number + 1));
}

}  // namespace
}  // namespace halvane::app

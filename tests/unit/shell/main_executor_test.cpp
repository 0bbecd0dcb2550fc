/*
 * Checks how work reaches the main thread through the executor, with a fake loop that moves only
 * when the test drives it. The test's own thread plays the main thread, and helper threads post
 * tasks or wait for answers. Stopping is the dividing point: it drops queued tasks and timers and
 * fails queries, but lets replies through.
 */
#include "shell/main_executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_loop.hpp"

namespace halvane::shell {
namespace {

using namespace std::chrono_literals;
using testing::fake_loop;

class main_executor_test : public ::testing::Test {
protected:
    // Must stay declared before the executor, which is constructed from it.
    std::shared_ptr<fake_loop> m_loop = std::make_shared<fake_loop>();
    main_executor m_executor{m_loop};
};

TEST_F(main_executor_test, tasks_run_on_the_loop_in_order_and_not_after_stop_but_replies_do) {
    std::vector<std::string> ran;
    // Joining before the list is read makes sure both posts are done, so an empty list means the
    // tasks were held back, not that they were late.
    std::thread([&] {
        m_executor.post([&] { ran.push_back("first"); });
        m_executor.post([&] { ran.push_back("second"); });
    }).join();
    EXPECT_TRUE(ran.empty()) << "nothing runs until the main loop does";
    m_loop->run_ready();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));

    // Still queued when the stop comes, so stopping has to silence earlier tasks as well as refuse
    // later ones.
    m_executor.post([&] { ran.push_back("posted before stop"); });
    m_executor.stop();
    m_executor.post([&] { ran.push_back("posted after stop"); });
    m_executor.post_reply([&] { ran.push_back("reply"); });
    m_loop->run_ready();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "reply"}));
}

TEST_F(main_executor_test, a_query_from_another_thread_gets_the_main_threads_answer) {
    std::optional<std::expected<std::thread::id, std::string>> answer;
    std::thread asker([&] { answer = m_executor.query<std::thread::id>([] { return std::this_thread::get_id(); }); });
    // The asking thread is blocked until its task runs, so the loop must be driven here before the
    // join; joining first would wait forever.
    ASSERT_TRUE(m_loop->run_until([&] { return answer.has_value(); }));
    asker.join();
    ASSERT_TRUE(answer->has_value()) << answer->error();
    EXPECT_EQ(**answer, std::this_thread::get_id());
    // On the main thread itself the query runs at once.
    EXPECT_EQ(m_executor.query<int>([] { return 7; }), 7);
}

TEST_F(main_executor_test, stop_fails_a_waiting_query_instead_of_leaving_its_thread_hanging) {
    std::atomic<bool> asked = false;
    std::optional<std::expected<int, std::string>> answer;
    std::thread asker([&] {
        asked = true;
        answer = m_executor.query<int>([] { return 1; });
    });
    while (!asked) std::this_thread::yield();
    // The main thread is busy shutting down and never runs the query; it
    // fails whether it was waiting already or arrives after the stop.
    m_executor.stop();
    // Returns only because the stop released the query: the loop has not run at this point.
    asker.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::unexpected(std::string(executor_stopped_text)));
    m_loop->run_ready();  // the query's task, arriving late, does nothing
    EXPECT_EQ(m_executor.query<int>([] { return 2; }), std::unexpected(std::string(executor_stopped_text)));
}

// Scheduled out of order to show that the due time decides. The clock stands at 149, 150 and then
// 1150 ms, so the last step passes both 500 and 900, and only the timer not cancelled fires.
TEST_F(main_executor_test, timers_follow_the_virtual_clock_and_end_with_their_handle) {
    std::vector<std::string> fired;
    auto late = m_executor.schedule(900ms, [&] { fired.push_back("900"); });
    auto early = m_executor.schedule(150ms, [&] { fired.push_back("150"); });
    auto dropped = m_executor.schedule(500ms, [&] { fired.push_back("500"); });
    dropped.cancel();
    m_loop->advance(149ms);
    EXPECT_TRUE(fired.empty());
    m_loop->advance(1ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"150"}));
    m_loop->advance(1000ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"150", "900"}));

    {
        // The handle dies at the closing brace and takes its timer with it, so a caller must keep
        // the handle for as long as the timer is wanted.
        auto forgotten = m_executor.schedule(10ms, [&] { fired.push_back("forgotten"); });
    }
    // This handle stays alive to the end, so only the stop can be what keeps the timer from
    // firing.
    auto after_stop = m_executor.schedule(10ms, [&] { fired.push_back("after stop"); });
    m_executor.stop();
    m_loop->advance(100ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"150", "900"}));
}

}  // namespace
}  // namespace halvane::shell

// A main loop for tests without a display: the test thread is the main
// thread, runs what other threads post when it chooses, and moves a virtual
// clock that fires the timers in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "shell/main_executor.hpp"

namespace halvane::testing {

class fake_loop final : public shell::main_loop {
public:
    fake_loop() : m_main(std::this_thread::get_id()) {}

    void post(std::function<void()> task) override;
    std::function<void()> post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    bool on_main_thread() const override { return std::this_thread::get_id() == m_main; }

    // Runs the posted tasks, also those that they post; returns how many ran.
    int run_ready();
    // Moves the virtual clock, running each timer that falls due at its time.
    void advance(std::chrono::milliseconds by);
    // Runs posted tasks as they arrive from other threads until `done`, or
    // until the real deadline passes; returns done().
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(10));
    std::chrono::milliseconds now() const { return m_now; }
    std::size_t timers_waiting() const;

private:
    std::thread::id m_main;
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_ready;
    std::multimap<std::chrono::milliseconds, std::pair<int, std::function<void()>>> m_timers;
    int m_next_timer = 0;
    std::chrono::milliseconds m_now{0};
};

}  // namespace halvane::testing

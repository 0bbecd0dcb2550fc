/*
 * Two queues share one mutex: ready tasks in posting order, and timers sorted by virtual due time.
 * run_ready() drains the first, while advance() alternates between draining it and firing the next
 * due timer, so whatever a timer posts runs before the next timer. run_until() goes by the real
 * clock and moves no virtual time itself.
 */
#include "fake_loop.hpp"

namespace halvane::testing {

void fake_loop::post(std::function<void()> task) {
    {
        std::lock_guard guard(m_mutex);
        m_ready.push_back(std::move(task));
    }
    m_posted.notify_all();
}

std::function<void()> fake_loop::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard guard(m_mutex);
    const int id = ++m_next_timer;
    m_timers.emplace(m_now + delay, std::make_pair(id, std::move(task)));
    // Cancelling goes by id because several timers may share a due time; once the timer has fired
    // this finds nothing. It uses the loop, which must still exist.
    return [this, id] {
        std::lock_guard guard(m_mutex);
        std::erase_if(m_timers, [id](const auto& timer) { return timer.second.first == id; });
    };
}

int fake_loop::run_ready() {
    int ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard guard(m_mutex);
            if (m_ready.empty()) return ran;
            task = std::move(m_ready.front());
            m_ready.pop_front();
        }
        // Runs unlocked, since the task may itself post.
        task();
        ++ran;
    }
}

void fake_loop::advance(std::chrono::milliseconds by) {
    const auto until = m_now + by;
    for (;;) {
        run_ready();
        std::function<void()> task;
        {
            std::lock_guard guard(m_mutex);
            if (m_timers.empty() || m_timers.begin()->first > until) break;
            // Set before the task runs: in advance(100) from 0, a timer at 30 that asks for 30
            // more is due at 60 and still fires.
            m_now = m_timers.begin()->first;
            task = std::move(m_timers.begin()->second.second);
            m_timers.erase(m_timers.begin());
        }
        task();
    }
    m_now = until;
    run_ready();
}

bool fake_loop::run_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (run_ready() > 0) continue;
        if (std::chrono::steady_clock::now() >= end) return done();
        // What the test waits for may come from another thread without a
        // post, so look again every few milliseconds.
        std::unique_lock guard(m_mutex);
        m_posted.wait_for(guard, std::chrono::milliseconds(5), [this] { return !m_ready.empty(); });
    }
    return true;
}

std::size_t fake_loop::timers_waiting() const {
    std::lock_guard guard(m_mutex);
    return m_timers.size();
}

}  // namespace halvane::testing

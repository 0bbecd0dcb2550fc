/*
 * Runs posted jobs one at a time, in order, on a single thread. The mutex guards the queue and the
 * stopping flag; jobs run and are abandoned outside it, so a job may itself call post.
 */
#include "shell/worker.hpp"

#include <utility>

namespace halvane::shell {

worker::worker(std::size_t max_waiting) : m_max_waiting(max_waiting), m_thread([this] { loop(); }) {}

worker::~worker() { stop(); }

worker::posted worker::post(job next) {
    {
        std::lock_guard guard(m_mutex);
        // A refused job is neither run nor abandoned; the returned value is the caller's only
        // notice.
        if (m_stopping) return posted::stopped;
        if (m_jobs.size() >= m_max_waiting) return posted::full;
        m_jobs.push_back(std::move(next));
    }
    m_wake.notify_one();
    return posted::queued;
}

void worker::stop() {
    std::deque<job> left;
    {
        std::lock_guard guard(m_mutex);
        if (m_stopping && !m_thread.joinable()) return;
        m_stopping = true;
        left.swap(m_jobs);
    }
    m_wake.notify_one();
    // A job already running finishes before the waiting ones are abandoned.
    if (m_thread.joinable()) m_thread.join();
    for (auto& waiting : left)
        if (waiting.abandon) waiting.abandon();
}

bool worker::stopping() const {
    std::lock_guard guard(m_mutex);
    return m_stopping;
}

std::size_t worker::waiting() const {
    std::lock_guard guard(m_mutex);
    return m_jobs.size();
}

void worker::loop() {
    for (;;) {
        job next;
        {
            std::unique_lock guard(m_mutex);
            m_wake.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
            // Checked before the queue is read, so jobs still waiting are left for stop to
            // abandon.
            if (m_stopping) return;
            next = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        next.run();
    }
}

}  // namespace halvane::shell

// One background thread that runs jobs one after another, in the order they
// were posted. Each part of the program that has slow work of its own (the
// file commands, the update task's network and checks) has its own worker,
// so that one never waits behind another: a slow download or loader check
// never holds up a check-in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace halvane::shell {

class worker {
public:
    struct job {
        std::function<void()> run;
        // Called instead of `run` for a job that will never run because the
        // worker stopped first; may be empty.
        std::function<void()> abandon;
    };
    enum class posted { queued, full, stopped };

    // More than `max_waiting` jobs waiting (the one running excluded): the
    // next is refused with posted::full.
    explicit worker(std::size_t max_waiting = std::numeric_limits<std::size_t>::max());
    ~worker();
    worker(const worker&) = delete;
    worker& operator=(const worker&) = delete;

    // From any thread.
    posted post(job next);
    // The job in progress finishes; the jobs that have not started are
    // abandoned, each once, after the thread has ended. Later posts are
    // refused with posted::stopped. Idempotent; never from the worker's own
    // thread.
    void stop();
    bool stopping() const;
    std::size_t waiting() const;

private:
    void loop();

    const std::size_t m_max_waiting;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;  // last, so that it starts after the members it uses
};

}  // namespace halvane::shell

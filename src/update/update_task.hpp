// The background update check, started once at start-up and stopped with
// the program's other services.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace halvane::update {

class update_task {
public:
    update_task() = default;
    ~update_task() { stop(); }
    update_task(const update_task&) = delete;
    update_task& operator=(const update_task&) = delete;

    // Starts the check on a thread of its own; a second start does nothing.
    void start();
    // Asks the check to end and waits for its thread.
    void stop();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace halvane::update

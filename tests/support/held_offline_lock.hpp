// A test's stand-in for a long offline command: holds the process's offline
// lock on a thread of its own until released.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "offline/offline_lock.hpp"

namespace halvane::testing {

class held_offline_lock {
public:
    held_offline_lock()
        : m_thread([this] {
              offline::process_offline_lock().run([this] {
                  std::unique_lock guard(m_mutex);
                  m_held = true;
                  m_changed.notify_all();
                  m_changed.wait(guard, [this] { return m_released; });
                  return nlohmann::json(nullptr);
              });
          }) {
        std::unique_lock guard(m_mutex);
        m_changed.wait(guard, [this] { return m_held; });
    }
    ~held_offline_lock() { release(); }
    void release() {
        {
            std::lock_guard guard(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
    std::thread m_thread;
};

}  // namespace halvane::testing

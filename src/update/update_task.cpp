#include "update/update_task.hpp"

namespace halvane::update {

void update_task::start() {
    std::lock_guard guard(m_mutex);
    if (m_thread.joinable() || m_stopping) return;
    m_thread = std::thread([this] { run(); });
}

void update_task::stop() {
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void update_task::run() {
    // The check itself comes with signed updates; until then the task ends at once.
}

}  // namespace halvane::update

#include "shell/close_after_load.hpp"

#include <utility>

namespace halvane::shell {

close_after_load::close_after_load(const main_executor& executor, std::function<void()> hide,
                                   std::function<void()> close, std::chrono::milliseconds wait)
    : m_executor(executor), m_hide(std::move(hide)), m_close(std::move(close)), m_wait(wait) {}

void close_after_load::load_started() {
    m_load_waiting = true;
    m_becoming_download = m_download_started = false;
}

void close_after_load::load_committed() { m_load_waiting = false; }

void close_after_load::load_became_download() { m_becoming_download = true; }

void close_after_load::load_finished() {
    m_load_waiting = false;
    // A load that became a download ends here too, and its download may
    // not have started yet: closing the web view now would lose it.
    if (m_closing && (!m_becoming_download || m_download_started)) close_soon();
}

void close_after_load::download_started() {
    m_download_started = true;
    if (m_closing) close_soon();
}

void close_after_load::page_asked_to_close() {
    if (!m_load_waiting) {
        close_soon();
        return;
    }
    if (m_closing) return;
    m_closing = true;
    m_hide();
    close_after(m_wait);
}

void close_after_load::close_soon() { close_after(std::chrono::milliseconds(0)); }

void close_after_load::close_after(std::chrono::milliseconds delay) {
    if (m_closed) return;
    // One close at most: a later one replaces an earlier that has not run.
    m_timer = m_executor.schedule(delay, [this] {
        m_closed = true;
        m_close();
    });
}

}  // namespace halvane::shell

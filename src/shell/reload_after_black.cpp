/*
 * Two events, the black page's commit and a timer, set flags in one pending record, and
 * load_when_ready acts once they suffice. The single timer serves first the pause, then the grace.
 */
#include "shell/reload_after_black.hpp"

#include <algorithm>
#include <utility>

namespace halvane::shell {

reload_after_black::reload_after_black(const main_executor& executor, std::function<void(const std::string&)> load,
                                       std::chrono::milliseconds grace)
    : m_executor(executor), m_load(std::move(load)), m_grace(grace) {}

void reload_after_black::start(std::string url, std::chrono::milliseconds pause) {
    m_pending = pending{std::move(url)};
    // Replacing m_timer cancels an earlier start's timer, which would otherwise count as this
    // pause's end.
    m_timer = m_executor.schedule(std::max(pause, std::chrono::milliseconds(0)), [this] { timer_fired(); });
}

void reload_after_black::committed() {
    if (!m_pending || m_pending->black_up) return;
    m_pending->black_up = true;
    load_when_ready();
}

void reload_after_black::cancel() {
    m_pending.reset();
    m_timer.cancel();
}

void reload_after_black::timer_fired() {
    if (!m_pending) return;
    // A second firing is the end of the black page's grace.
    if (m_pending->pause_over) m_pending->waited = true;
    m_pending->pause_over = true;
    load_when_ready();
}

void reload_after_black::load_when_ready() {
    if (!m_pending || !m_pending->pause_over) return;
    // With a pause of 200 ms and a grace of 1 s, a commit at 500 ms loads then; without one, the
    // load comes at about 1200 ms.
    if (!m_pending->black_up && !m_pending->waited) {
        // Only the pause's timer gets here: the black page has its grace.
        m_timer = m_executor.schedule(m_grace, [this] { timer_fired(); });
        return;
    }
    // The address is taken out and the state cleared before m_load runs, so a start made from
    // within it is kept.
    const std::string url = std::move(m_pending->url);
    cancel();
    m_load(url);
}

}  // namespace halvane::shell

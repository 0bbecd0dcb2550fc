#include "shell/dialog_helper.hpp"

#include <utility>
#include <vector>

#include "shell/window_rules.hpp"

namespace halvane::shell {

dialog_helper::dialog_helper(host& h, presenter present, std::chrono::milliseconds settle)
    : m_host(h), m_present(std::move(present)), m_settle(settle) {}

dialog_helper::~dialog_helper() {
    m_alive.end();
    m_timer.cancel();
}

dialog_closer dialog_helper::show(dialog_options options, dialog_answer answer) {
    if (options.buttons.empty()) options.buttons.push_back("OK");
    const int id = ++m_next;
    const bool can_wait = options.wait_while_presenting;
    m_entries.emplace(id, entry{std::move(options), std::move(answer), false, {}, 0});
    if (can_wait && presenting(m_host)) {
        m_was_presenting = true;
        keep_looking();
    } else {
        present(id);
    }
    return [this, alive = m_alive.watch(), id] {
        if (alive) close(id);
    };
}

std::size_t dialog_helper::waiting() const {
    std::size_t count = 0;
    for (const auto& [id, e] : m_entries) count += !e.up;
    return count;
}

void dialog_helper::present(int id) {
    auto& e = m_entries.at(id);
    const unsigned showing = ++e.showing;
    const bool can_wait = e.options.wait_while_presenting;
    e.up = true;
    // The parent is chosen each time: the one named may have gone meanwhile.
    window* parent = dialog_parent(m_host, e.options.parent_label);
    // A copy: a backend that answers at once ends the entry while it runs.
    const dialog_options options = e.options;
    auto take_down = m_present(parent, options, [this, alive = m_alive.watch(), id, showing](int button) {
        if (alive) answered(id, showing, button);
    });
    // The backend may have answered already, and the entry gone with it.
    if (auto found = m_entries.find(id); found != m_entries.end() && found->second.showing == showing)
        found->second.take_down = std::move(take_down);
    if (can_wait) keep_looking();
}

void dialog_helper::answered(int id, unsigned showing, int button) {
    auto found = m_entries.find(id);
    // A showing that the helper took down answers as it goes; that is not
    // the user's answer, and the dialog comes back later.
    if (found == m_entries.end() || found->second.showing != showing || !found->second.up) return;
    auto answer = std::move(found->second.answer);
    m_entries.erase(found);
    stop_looking_when_idle();
    if (answer) answer(button);
}

void dialog_helper::stop_looking_when_idle() {
    for (const auto& [id, e] : m_entries)
        if (e.options.wait_while_presenting) return;
    m_timer.cancel();
}

void dialog_helper::close(int id) {
    auto found = m_entries.find(id);
    if (found == m_entries.end()) return;
    auto answer = std::move(found->second.answer);
    auto take_down = std::move(found->second.take_down);
    m_entries.erase(found);
    stop_looking_when_idle();
    if (take_down) take_down();
    if (answer) answer(-1);
}

void dialog_helper::keep_looking() {
    if (m_timer.active()) return;
    m_timer = m_host.executor().schedule(m_settle, [this] { look(); });
}

void dialog_helper::look() {
    m_timer = {};
    const bool now = presenting(m_host);
    const bool settled = !now && !m_was_presenting;
    m_was_presenting = now;
    bool watching = false;
    std::vector<int> to_show, to_take_down;
    for (auto& [id, e] : m_entries) {
        if (!e.options.wait_while_presenting) continue;
        watching = true;
        if (now && e.up) to_take_down.push_back(id);
        if (settled && !e.up) to_show.push_back(id);
    }
    for (int id : to_take_down) {
        auto& e = m_entries.at(id);
        // Taken down without an answer: the answer it gives as it goes is
        // dropped, since it is no longer up by then.
        e.up = false;
        if (auto take_down = std::exchange(e.take_down, {})) take_down();
    }
    for (int id : to_show)
        if (m_entries.contains(id)) present(id);
    if (watching) keep_looking();
}

}  // namespace halvane::shell

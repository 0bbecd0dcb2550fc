#include "app/page_watch.hpp"

#include <cstdio>

#include "screens/outputs.hpp"
#include "app/window_labels.hpp"

namespace halvane::app {

responsiveness::step responsiveness::tick(recovery_clock::time_point now, bool dialog_open) {
    if (dialog_open) {
        // The page's script waits for the user; the time does not count.
        m_unanswered_since.reset();
        return step::probe;
    }
    if (!m_unanswered_since) {
        // Time runs from the first tick with nothing pending, not from the last answer: with the
        // default timings, silence from the tick at 0 s is reported at the tick at 10 s.
        m_unanswered_since = now;
        return step::probe;
    }
    // The flag limits this to one report per hang; later ticks return probe until an answer or
    // keep_waiting clears it.
    if (!m_hung && now - *m_unanswered_since >= m_hang_after) {
        m_hung = true;
        return step::hung;
    }
    return step::probe;
}

bool responsiveness::answered() {
    m_unanswered_since.reset();
    return std::exchange(m_hung, false);
}

void responsiveness::keep_waiting(recovery_clock::time_point now) {
    m_hung = false;
    m_unanswered_since = now;
}

page_watch::page_watch(shell::host& host, clock_function now, watch_timings timings)
    : m_host(host), m_now(std::move(now)), m_timings(timings) {}

page_watch::~page_watch() {
    stop();
    m_alive.end();
}

void page_watch::start() {
    if (m_running) return;
    m_running = true;
    m_timer = m_host.executor().schedule(m_timings.interval, [this] { tick(); });
}

void page_watch::stop() {
    // Cleared first, so that a tick in progress does not schedule another round.
    m_running = false;
    m_timer.cancel();
    // The closer leaves the member before it runs, so on_choice, which clears that member, cannot
    // destroy the function during its own call.
    if (auto close = std::exchange(m_close_question, {})) close();
}

void page_watch::tick() {
    const auto now = m_now();
    std::vector<std::string> labels{main_window_label};
    for (auto kind : screens::output_kinds) labels.push_back(screens::output_label(kind));
    for (const auto& label : labels) {
        shell::window* window = m_host.find_window(label);
        if (!window) {
            m_pages.erase(label);
            continue;
        }
        auto& page = m_pages.try_emplace(label, m_timings.hang_after).first->second;
        const auto step = page.tick(now, dialog_holds(*window));
        window->probe([this, alive = m_alive.watch(), label] {
            if (alive) on_answer(label);
        });
        if (step == responsiveness::step::hung) on_hung(label, *window);
    }
    if (m_running) m_timer = m_host.executor().schedule(m_timings.interval, [this] { tick(); });
}

bool page_watch::dialog_holds(shell::window& window) {
    if (window.page_dialog_open()) return true;
    if (window.role() != shell::window_role::main) return false;
    // Popups run in their opener's process, and so in the main window's: a
    // dialog open in one holds the main window's page as well.
    for (shell::window* other : m_host.windows())
        if (other->role() == shell::window_role::popup && other->page_dialog_open()) return true;
    return false;
}

void page_watch::on_answer(const std::string& label) {
    auto found = m_pages.find(label);
    if (found == m_pages.end() || !found->second.answered()) return;
    if (label == main_window_label)
        if (auto close = std::exchange(m_close_question, {})) close();
}

void page_watch::on_hung(const std::string& label, shell::window& window) {
    if (label != main_window_label) {
        // Nobody at the projector can answer a question: the output comes
        // back as after any end of its page.
        std::fprintf(stderr, "[shell] the page in \"%s\" is not responding; ending its process\n", label.c_str());
        window.end_page_process();
        return;
    }
    if (m_close_question) return;
    shell::dialog_options question;
    question.parent_label = main_window_label;
    question.kind = shell::dialog_kind::warning;
    question.title = not_responding_title;
    question.message = not_responding_message;
    question.buttons = {wait_button, reload_button};
    question.default_button = 0;
    question.focus = shell::dialog_focus::default_button;
    m_close_question =
        m_host.message_dialog(std::move(question), [this, alive = m_alive.watch()](int button) {
            if (alive) on_choice(button);
        });
}

void page_watch::on_choice(int button) {
    m_close_question = {};
    auto page = m_pages.find(main_window_label);
    if (page == m_pages.end()) return;
    if (button == 0) {
        page->second.keep_waiting(m_now());
    } else if (button == 1) {
        page->second.keep_waiting(m_now());
        if (shell::window* main = m_host.find_window(main_window_label)) main->end_page_process();
    }
    // -1: the page answered and the question was taken away, or it went
    // with its window.
}

}  // namespace halvane::app

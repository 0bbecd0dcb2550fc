/*
 * Turns the end of a window's page into a log line, a pause or the next address to load. Only the
 * two classes keep state: output_backoff its run of repeats and the planned reload time,
 * end_counter the recent ends. Both take the current time from the caller, so their answers depend
 * only on the times passed in.
 */
#include "app/page_recovery.hpp"

#include <algorithm>

#include "app/local_pages.hpp"
#include "app/url.hpp"

namespace halvane::app {

std::string_view page_end_text(shell::page_end_reason reason) {
    switch (reason) {
        case shell::page_end_reason::crashed: return "crashed";
        case shell::page_end_reason::memory_limit: return "over its memory limit";
        case shell::page_end_reason::ended_by_program: return "ended by the program";
    }
    return "crashed";
}

std::string page_end_line(std::string_view label, shell::page_end_reason reason, std::string_view action) {
    std::string line = "[shell] the page in \"";
    line += label;
    line += "\" ended (";
    line += page_end_text(reason);
    line += "); ";
    line += action;
    return line;
}

std::string output_reload_action(std::chrono::milliseconds pause) {
    if (pause.count() <= 0) return "loading its page again";
    // Fractions of a second are cut off; the pauses from after_end are whole seconds.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause).count();
    return "loading its page again in " + std::to_string(seconds) + " s";
}

std::chrono::milliseconds output_backoff::after_end(recovery_clock::time_point now) {
    const bool repeat = m_reloaded_at && now - *m_reloaded_at < repeat_window;
    m_repeats = repeat ? m_repeats + 1 : 0;
    std::chrono::milliseconds pause{0};
    if (m_repeats > 0) {
        pause = first_repeat_pause;
        // Successive repeats give 1, 2, 4, 8, 16 and then 30 s, the sixth being cut from 32.
        // Stopping at longest_pause also keeps a long run of repeats from overflowing the value.
        for (int i = 1; i < m_repeats && pause < longest_pause; ++i) pause *= 2;
        pause = std::min(pause, longest_pause);
    }
    // The planned reload time is stored, not the time of the end, so the pause does not use up
    // part of repeat_window.
    m_reloaded_at = now + pause;
    return pause;
}

bool end_counter::record(recovery_clock::time_point now) {
    // Times must come in ascending order, as old ends are dropped only from the front. Ends at 0,
    // 20, 40, 60 and 80 s make the fifth return true; one exactly two minutes old no longer
    // counts.
    m_ends.push_back(now);
    while (!m_ends.empty() && now - m_ends.front() >= span) m_ends.pop_front();
    return static_cast<int>(m_ends.size()) >= limit;
}

std::string reload_address(std::string_view committed_url, const address_policy& policy) {
    const auto parsed = parse_url(std::string(committed_url));
    if (!parsed) return std::string(start_page_url);
    if (parsed->scheme == "http" || parsed->scheme == "https")
        return std::string(on_home(*parsed, policy) ? committed_url : policy.base_url);
    // A local address is kept only if the table lists its path, so an unknown one leads to the
    // start page.
    if (parsed->scheme == local_scheme && parsed->host == "localhost" && find_local_page_file(parsed->path))
        return std::string(committed_url);
    return std::string(start_page_url);
}

std::string stopped_page_address(shell::page_end_reason reason) {
    std::string_view code = "crashed";
    if (reason == shell::page_end_reason::memory_limit) code = "memory";
    if (reason == shell::page_end_reason::ended_by_program) code = "ended";
    return std::string(stopped_page_url) + "?reason=" + std::string(code);
}

}  // namespace halvane::app

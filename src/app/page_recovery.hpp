// What the program does when the web process behind a window's page ends or
// stops answering: the plain rules, kept apart from the windows they act on.
//
// An output loads its page again, at once the first time and after a pause
// that grows when it keeps ending. The main window loads again the address
// of the document it showed, as a new request (a page that came from a form
// is asked for again, never sent the form twice), until it has ended too
// often; then it shows a local page that says so. A popup shares its
// opener's process and is closed.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "app/navigation_policy.hpp"
#include "shell/shell.hpp"

namespace halvane::app {

using recovery_clock = std::chrono::steady_clock;

// The reason as the log line gives it: "crashed", "over its memory limit",
// "ended by the program".
std::string_view page_end_text(shell::page_end_reason reason);

// The one line written to standard error for each end, without its line break:
//   [shell] the page in "<label>" ended (<reason>); <action>
std::string page_end_line(std::string_view label, shell::page_end_reason reason, std::string_view action);

// "loading its page again", or "... in 4 s" after a pause.
std::string output_reload_action(std::chrono::milliseconds pause);

// The pause before an output loads its page again after an end.
class output_backoff {
public:
    // No pause the first time; when the page ends again within
    // `repeat_window` of being loaded again, 1 s, then twice the pause before,
    // up to 30 s.
    std::chrono::milliseconds after_end(recovery_clock::time_point now);

    static constexpr std::chrono::milliseconds first_repeat_pause{1000};
    static constexpr std::chrono::milliseconds longest_pause{30000};
    static constexpr std::chrono::minutes repeat_window{2};

private:
    int m_repeats = 0;  // ends in a row after the first
    std::optional<recovery_clock::time_point> m_reloaded_at;
};

// Counts the main window's ends; says when they have come too often.
class end_counter {
public:
    // Records an end; true when it makes `limit` ends within `span`.
    bool record(recovery_clock::time_point now);
    void reset() { m_ends.clear(); }

    static constexpr int limit = 5;
    static constexpr std::chrono::minutes span{2};

private:
    std::deque<recovery_clock::time_point> m_ends;
};

// The address the main window loads after its page ended or was closed by
// the engine, given the address its last document committed: that address
// for the hosted web app and the local pages, the hosted web app's base
// address after a page elsewhere (a page that took the window away is not
// asked for again), the start page for anything that cannot be asked for
// again (nothing yet, about:blank, data: and blob: documents).
std::string reload_address(std::string_view committed_url, const address_policy& policy = {});

// The local page that tells the user that the page stopped working, and why.
std::string stopped_page_address(shell::page_end_reason reason);

}  // namespace halvane::app

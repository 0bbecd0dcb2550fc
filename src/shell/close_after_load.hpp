// A popup whose page closes it while a load still waits for its answer.
//
// A popup often follows a link to an export and closes itself at once.
// Until the answer has come, the load may yet turn into a download, which
// would die with the web view. So the popup goes out of sight at once and is
// closed once the load has ended one way or the other: committed, failed, or
// turned into a download that has started; at the latest after `wait`.
// With no load waiting it closes at once.
//
// Fed by the window's load events; answers by calling `hide` and `close`
// ("close now"). A close always comes on a later turn of the main loop, never
// from inside the web view's signal that led to it, which goes on using the
// view after its handlers have run. Main thread only; timers on the executor.
#pragma once

#include <chrono>
#include <functional>

#include "shell/main_executor.hpp"

namespace halvane::shell {

class close_after_load {
public:
    close_after_load(const main_executor& executor, std::function<void()> hide, std::function<void()> close,
                     std::chrono::milliseconds wait = std::chrono::seconds(30));

    void load_started();
    void load_committed();
    // The answer was an attachment: the load ends and a download takes over.
    void load_became_download();
    void load_finished();
    // The download that the window's web view started.
    void download_started();
    // The page asked to close its window.
    void page_asked_to_close();

    // The page has asked to close, and the window waits hidden.
    bool closing() const { return m_closing; }
    // Nothing more is closed.
    void cancel() { m_timer.cancel(); }

private:
    void close_soon();
    void close_after(std::chrono::milliseconds delay);

    const main_executor& m_executor;
    std::function<void()> m_hide;
    std::function<void()> m_close;
    std::chrono::milliseconds m_wait;
    bool m_load_waiting = false;       // the top frame's load has no answer yet
    bool m_becoming_download = false;  // the load ended by turning into a download
    bool m_download_started = false;   // ... which has started
    bool m_closing = false;
    bool m_closed = false;  // asked to close, once
    main_executor::timer m_timer;
};

}  // namespace halvane::shell

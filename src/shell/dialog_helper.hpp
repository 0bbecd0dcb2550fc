// The one way the program puts up a dialog, whichever backend draws it: the
// window it is attached to (never an output: dialog_parent), the answer
// given exactly once, and questions that wait while the program presents.
//
// A dialog with wait_while_presenting is held while presenting() says so and
// shown once presenting has stopped for `settle`; while it is up the helper
// keeps looking, and takes it down unanswered when presenting starts again,
// to show it again later. The helper looks every `settle` on the executor's
// timers while such a dialog waits or is up, and not at all otherwise.
#pragma once

#include <chrono>
#include <functional>
#include <map>

#include "shell/liveness.hpp"
#include "shell/main_executor.hpp"
#include "shell/shell.hpp"

namespace halvane::shell {

class dialog_helper {
public:
    // What the backend does: draws the dialog over `parent` (null: over no
    // window), answers once with the button chosen or -1, and hands back
    // the function that takes it down.
    using presenter = std::function<dialog_closer(window* parent, const dialog_options& options, dialog_answer answer)>;

    dialog_helper(host& h, presenter present, std::chrono::milliseconds settle = std::chrono::seconds(1));
    ~dialog_helper();
    dialog_helper(const dialog_helper&) = delete;
    dialog_helper& operator=(const dialog_helper&) = delete;

    dialog_closer show(dialog_options options, dialog_answer answer);

    // Dialogs that wait to be shown.
    std::size_t waiting() const;
    // Whether the helper's timer runs: a dialog that can wait is waiting or up.
    bool looking() const { return m_timer.active(); }

private:
    struct entry {
        dialog_options options;
        dialog_answer answer;
        bool up = false;
        dialog_closer take_down;  // while it is up
        unsigned showing = 0;     // which showing is up; an answer of an earlier one is not the user's
    };
    void present(int id);
    void answered(int id, unsigned showing, int button);
    void close(int id);
    void look();
    void keep_looking();
    void stop_looking_when_idle();

    host& m_host;
    presenter m_present;
    std::chrono::milliseconds m_settle;
    std::map<int, entry> m_entries;
    int m_next = 0;
    main_executor::timer m_timer;
    bool m_was_presenting = false;
    liveness m_alive;
};

}  // namespace halvane::shell

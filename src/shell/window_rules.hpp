// The program's rules for its windows, by role: which window is the main
// one, when the program is presenting, which window the operator's keys act
// on, where a dialog goes and what a page may put over its window. Plain
// functions over what a backend reports, so that every backend follows the
// same rules and tests check them on the fake host.
#pragma once

#include <string_view>

#include "shell/shell.hpp"

namespace halvane::shell {

// The window of the main role, or null.
window* main_window(host& h);

// An output is open or the main window is full screen: the congregation
// may be looking, and questions that can wait do (dialog_options).
bool presenting(host& h);

// The window that menu items and shortcuts act on. `focused` is the
// program's window that has the keyboard focus, itself or through a dialog
// attached to it; null when none has. An output counts only once the
// operator has pressed the pointer in it since it was shown: a window
// manager may give a new output the focus by itself. Otherwise the main
// window (null when there is none).
window* operator_window(host& h, window* focused);

// The window a dialog is attached to: the one labelled `label`, unless there
// is none or it is an output, which never shows a dialog; then the main
// window (null when there is none).
window* dialog_parent(host& h, std::string_view label);

// What a page may put on its window beyond its own content.
struct page_allowances {
    bool context_menu = true;         // a context menu, trimmed to what the program's policies cover
    bool script_dialogs = true;       // alert, confirm, prompt and the leave-page question
    bool option_lists = true;         // the list of a <select>
    bool file_choosers = true;
    bool printing = true;
    bool leaves_full_screen = true;   // leaving element full screen takes the window out of full screen
};
page_allowances allowances_for(window_role role);

}  // namespace halvane::shell

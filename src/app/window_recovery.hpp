// How each kind of window comes back after the web process of its page
// ended: the handlers given to the window when it is built. The rules
// themselves are in page_recovery.hpp.
#pragma once

#include <string>

#include "shell/shell.hpp"

namespace halvane::app {

// An output goes black at once and loads `address` again, after a pause that
// grows while it keeps ending.
void recover_as_output(shell::host& host, shell::window_options& options, std::string address);

// The main window loads again the address of the document it showed, or the
// start page when that cannot be reached; after too many ends in a row it
// shows the page that says the page stopped working.
void recover_as_main_window(shell::host& host, shell::window_options& options);

// A popup shares its opener's process, so it ended with it; it is closed.
void recover_as_popup(shell::host& host, shell::window_options& options);

}  // namespace halvane::app

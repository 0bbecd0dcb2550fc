// The windows the program builds: the standard window builder shared by
// popup and output windows, and the handlers every window carries.
#pragma once

#include <expected>
#include <string>

#include "shell/shell.hpp"

namespace halvane::app {

// The handlers of every window: navigation and new window. Downloads have one
// handler for the whole program (see start).
void attach_handlers(shell::host& host, shell::window_options& options);

// Starts the options of a window with the bootstrap script and the three
// handlers; the caller adds its own settings and builds it.
shell::window_options standard_window(shell::host& host, std::string label, std::string first_url);

// Handles a page's request for a new window: a popup of the program, the
// system's handler, or nothing.
shell::window* open_new_window(shell::host& host, const shell::new_window_request& request);

}  // namespace halvane::app

// The windows the program builds: the standard window builder shared by
// popup and output windows, and the handlers every window carries.
#pragma once

#include <expected>
#include <string>

#include "shell/shell.hpp"

namespace halvane::app {

// The handlers of every window: navigation, new window and the context menu's
// Open Link; the window's label must be set. Downloads have one handler for
// the whole program (see start).
void attach_handlers(shell::host& host, shell::window_options& options);

// Starts the options of a window with the bootstrap script and the three
// handlers; the caller adds its own settings and builds it.
shell::window_options standard_window(shell::host& host, std::string label, std::string first_url);

// Builds the hidden output window of a kind ("audience" or "stage"): set up
// as a popup is, borderless, 1280 x 720, not resizable, taking no focus,
// without a menu bar, left out of the saved window state, with no pointer
// over it and black while its page cannot load.
std::expected<shell::window*, std::string> build_output_window(shell::host& host, std::string_view kind);

// Handles a page's request for a new window: a popup of the program, the
// system's handler, or nothing.
shell::window* open_new_window(shell::host& host, const shell::new_window_request& request);

}  // namespace halvane::app

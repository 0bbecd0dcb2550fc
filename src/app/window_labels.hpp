// The labels that name the program's windows. The shell finds every window
// by its label and goes by each window's role (shell::window_role); the
// program itself singles windows out by label where it must: only the main
// window's pages may call commands, and popups are numbered.
#pragma once

namespace halvane::app {

// The main window: the hosted web app and the program's own pages.
inline constexpr const char* main_window_label = "main";
// A popup: this prefix and a number that counts up from 0, e.g. "popup-0".
inline constexpr const char* popup_label_prefix = "popup-";

}  // namespace halvane::app

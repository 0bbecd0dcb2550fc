// The labels that name the program's windows. The shell finds every window
// by its label, and a few parts of the program single one out by it: only
// the main window may call commands, dialogs and idle inhibition attach to
// it, and outputs and popups are told apart by their prefixes.
#pragma once

namespace halvane::shell {

// The main window: the hosted web app and the program's own pages.
inline constexpr const char* main_window_label = "main";
// An output: this prefix and its kind, e.g. "output-stage".
inline constexpr const char* output_label_prefix = "output-";
// A popup: this prefix and a number that counts up from 0, e.g. "popup-0".
inline constexpr const char* popup_label_prefix = "popup-";

}  // namespace halvane::shell

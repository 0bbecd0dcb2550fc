/*
 * Picks windows by scanning the host's list or checking a given window's role; nothing is stored,
 * so each answer reflects the windows at the time of the call. operator_window and dialog_parent
 * both fall back to main_window, so both can return null.
 */
#include "shell/window_rules.hpp"

namespace halvane::shell {

window* main_window(host& h) {
    for (window* w : h.windows())
        if (w->role() == window_role::main) return w;
    return nullptr;
}

bool presenting(host& h) {
    for (window* w : h.windows()) {
        if (w->role() == window_role::output) return true;
        if (w->role() == window_role::main && w->is_fullscreen()) return true;
    }
    return false;
}

window* operator_window(host& h, window* focused) {
    if (focused && (focused->role() != window_role::output || focused->focused_by_operator())) return focused;
    return main_window(h);
}

window* dialog_parent(host& h, std::string_view label) {
    // An empty label is never looked up; it goes straight to the main window.
    window* named = label.empty() ? nullptr : h.find_window(label);
    if (named && named->role() != window_role::output) return named;
    return main_window(h);
}

page_allowances allowances_for(window_role role) {
    // Main and popup windows keep the struct's defaults, all true.
    if (role != window_role::output) return {};
    // Nobody at the projector could answer any of these, and the slide
    // must stay full screen on its screen.
    page_allowances output;
    output.context_menu = false;
    output.script_dialogs = false;
    output.option_lists = false;
    output.file_choosers = false;
    output.printing = false;
    output.leaves_full_screen = false;
    return output;
}

}  // namespace halvane::shell

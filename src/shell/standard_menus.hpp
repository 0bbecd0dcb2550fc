// The shell's own menu items (about, quit, editing, zoom, full screen,
// minimise, close), their place in the standard menus and the window each
// acts on. Which window that is, and when an item does nothing, are plain
// rules here; what an item does is the backend's.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"

namespace halvane::shell {

// The window that a standard item acts on.
enum class acts_on {
    // The program as a whole; the operator's window, if any, is only where
    // a dialog goes.
    program,
    // The window the operator is in, an output too: an output the operator
    // has clicked can be closed.
    operator_window,
    // The window the operator is in unless it is an output: what the
    // congregation sees stays full screen, at its size, with its page as it is.
    page_window,
};

struct standard_item {
    std::string_view id;  // "shell:…"
    std::string_view text;
    std::string_view accelerator;  // the portable syntax of menu_item
    acts_on target;
    // The web view handles the shortcut itself: shown in the menu but not
    // bound, so that text fields keep their native behaviour.
    bool page_shortcut = false;
    // The text is followed by the program's name ("About Halvane").
    bool names_program = false;
};

std::span<const standard_item> standard_items();
const standard_item* find_standard_item(std::string_view id);

// The standard menus of a desktop program: the application menu, Edit,
// View, Window and Help.
std::vector<menu> standard_menus(std::string_view app_name);

// Whether a standard item acts now, and on which window, given the window
// the operator is in (operator_window). A program item always acts; its
// window is where its dialog goes and may be null.
struct item_target {
    bool acts = false;
    window* on = nullptr;
};
item_target target_of(const standard_item& item, window* operator_win);

}  // namespace halvane::shell

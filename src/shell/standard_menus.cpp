/*
 * Keeps one fixed table of the shell's items and derives the rest from it: the lookup by id, the
 * menus' texts and accelerators, and the window an item acts on. The menus carry the table's ids,
 * so a chosen entry can be traced back with find_standard_item and its item handed to target_of.
 */
#include "shell/standard_menus.hpp"

#include <array>
#include <string>

namespace halvane::shell {

namespace {

// Ids must be unique, since the lookup returns the first match. The two trailing flags are
// page_shortcut and names_program; rows that omit them get false.
constexpr std::array items{
    standard_item{"shell:about", "About", "", acts_on::program, false, true},
    standard_item{"shell:quit", "Quit", "CmdOrCtrl+Q", acts_on::program, false, true},
    standard_item{"shell:undo", "Undo", "CmdOrCtrl+Z", acts_on::page_window, true},
    standard_item{"shell:redo", "Redo", "CmdOrCtrl+Shift+Z", acts_on::page_window, true},
    standard_item{"shell:cut", "Cut", "CmdOrCtrl+X", acts_on::page_window, true},
    standard_item{"shell:copy", "Copy", "CmdOrCtrl+C", acts_on::page_window, true},
    standard_item{"shell:paste", "Paste", "CmdOrCtrl+V", acts_on::page_window, true},
    standard_item{"shell:select_all", "Select All", "CmdOrCtrl+A", acts_on::page_window, true},
    standard_item{"shell:find", "Find…", "CmdOrCtrl+F", acts_on::page_window},
    standard_item{"shell:zoom_in", "Zoom In", "CmdOrCtrl+Plus", acts_on::page_window},
    standard_item{"shell:zoom_out", "Zoom Out", "CmdOrCtrl+-", acts_on::page_window},
    standard_item{"shell:zoom_reset", "Actual Size", "CmdOrCtrl+0", acts_on::page_window},
    standard_item{"shell:fullscreen", "Toggle Full Screen", "F11", acts_on::page_window},
    standard_item{"shell:minimize", "Minimize", "CmdOrCtrl+M", acts_on::page_window},
    // Closing an output forgets its screen, as "Close Outputs" does.
    standard_item{"shell:close_window", "Close Window", "CmdOrCtrl+W", acts_on::operator_window},
};

}  // namespace

std::span<const standard_item> standard_items() { return items; }

// The pointer refers into the constant table, so it stays valid for the whole run and must not be
// freed; null means the id is not a standard item.
const standard_item* find_standard_item(std::string_view id) {
    for (const auto& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

std::vector<menu> standard_menus(std::string_view app_name) {
    const std::string app(app_name.empty() ? "Application" : app_name);
    const auto item = [&app](std::string_view id) -> menu_item {
        // Dereferenced unchecked, so every id passed below must be in the table; a new menu entry
        // needs its row there first.
        const standard_item& found = *find_standard_item(id);
        std::string text(found.text);
        // With app "Halvane", "Quit" becomes "Quit Halvane".
        if (found.names_program) text += " " + app;
        return {.id = std::string(id), .text = std::move(text), .accelerator = std::string(found.accelerator), .enabled = true, .checked = {}};
    };
    const menu_item separator{};
    return {
        {app, true, {item("shell:about"), separator, item("shell:quit")}},
        {"Edit",
         true,
         {item("shell:undo"), item("shell:redo"), separator, item("shell:cut"), item("shell:copy"), item("shell:paste"),
          item("shell:select_all"), separator, item("shell:find")}},
        {"View",
         true,
         {item("shell:zoom_in"), item("shell:zoom_out"), item("shell:zoom_reset"), separator,
          item("shell:fullscreen")}},
        {"Window", true, {item("shell:minimize"), item("shell:close_window")}},
        {"Help", true, {item("shell:about")}},
    };
}

item_target target_of(const standard_item& item, window* operator_win) {
    switch (item.target) {
        case acts_on::program: return {true, operator_win};
        case acts_on::operator_window: return {operator_win != nullptr, operator_win};
        case acts_on::page_window:
            // With an output or no window the item does nothing: Zoom In on an output gives acts
            // false and a null window, while Close Window still acts there.
            if (operator_win && operator_win->role() != window_role::output) return {true, operator_win};
            return {};
    }
    return {};
}

}  // namespace halvane::shell

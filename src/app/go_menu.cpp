#include "app/go_menu.hpp"

#include <algorithm>

#include "app/bootstrap_script.hpp"
#include "screens/outputs.hpp"

namespace halvane::app {

shell::menu go_menu() {
    return {
        .text = "Go",
        .enabled = true,
        .items =
            {
                {.id = "reload", .text = "Reload", .accelerator = "CmdOrCtrl+R", .enabled = true, .checked = {}},
                {.id = "back", .text = "Back", .accelerator = "CmdOrCtrl+[", .enabled = true, .checked = {}},
                {.id = "forward", .text = "Forward", .accelerator = "CmdOrCtrl+]", .enabled = true, .checked = {}},
                {.id = "home", .text = "Halvane Home", .accelerator = "CmdOrCtrl+Shift+H", .enabled = true, .checked = {}},
            },
    };
}

std::vector<shell::menu> application_menus(std::vector<shell::menu> default_menus) {
    // The Window menu also closes the presentation outputs.
    const shell::menu_item close_outputs{
        .id = std::string(screens::close_outputs_item), .text = "Close Outputs", .accelerator = "", .enabled = true, .checked = {}};
    const auto window_menu = std::ranges::find(default_menus, std::string("Window"), &shell::menu::text);
    if (window_menu != default_menus.end()) window_menu->items.push_back(close_outputs);
    default_menus.push_back(go_menu());
    return default_menus;
}

std::string admin_address(std::string_view base_url) { return std::string{base_url} + "/admin"; }

std::optional<std::string> go_menu_script(std::string_view item_id, std::string_view base_url) {
    if (item_id == "reload") return "location.reload()";
    if (item_id == "back") return "history.back()";
    if (item_id == "forward") return "history.forward()";
    // Setting the address, rather than replacing it, adds a history entry.
    if (item_id == "home") return "location.href = " + js_string_literal(admin_address(base_url));
    return std::nullopt;
}

}  // namespace halvane::app

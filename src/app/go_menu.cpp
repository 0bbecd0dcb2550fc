#include "app/go_menu.hpp"

#include "app/bootstrap_script.hpp"

namespace halvane::app {

shell::menu go_menu() {
    return {
        .text = "Go",
        .enabled = true,
        .items =
            {
                {.id = "reload", .text = "Reload", .accelerator = "CmdOrCtrl+R", .enabled = true},
                {.id = "back", .text = "Back", .accelerator = "CmdOrCtrl+[", .enabled = true},
                {.id = "forward", .text = "Forward", .accelerator = "CmdOrCtrl+]", .enabled = true},
                {.id = "home", .text = "Halvane Home", .accelerator = "CmdOrCtrl+Shift+H", .enabled = true},
            },
    };
}

std::vector<shell::menu> application_menus(std::vector<shell::menu> default_menus) {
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

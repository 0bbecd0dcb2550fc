// The "Go" menu: the browser basics the main window lacks (reload, back,
// forward and the web app's administration home), each a script run in the
// main window's page whatever window is in front.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "shell/shell.hpp"

namespace halvane::app {

// The "Go" submenu: Reload, Back, Forward and Halvane Home with their shortcuts.
shell::menu go_menu();

// The desktop's default menus with "Go" appended as the last menu.
std::vector<shell::menu> application_menus(std::vector<shell::menu> default_menus);

// The base address followed by "/admin".
std::string admin_address(std::string_view base_url = config::base_url);

// The script for a "Go" item, or nullopt for any other id (the default menus'
// own items are carried out by the shell).
std::optional<std::string> go_menu_script(std::string_view item_id, std::string_view base_url = config::base_url);

}  // namespace halvane::app

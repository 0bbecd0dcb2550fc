// The "Go" menu: the browser basics the main window lacks (reload, back,
// forward and the web app's administration home), carried out on the main
// window's web view whatever window is in front. None is a script of the
// page, so no page can block or change them: a page that replaced
// `history.back` or runs in a loop still goes back or home.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "shell/shell.hpp"

namespace halvane::app {

// The "Go" submenu: Reload, Back, Forward and Halvane Home with their shortcuts.
shell::menu go_menu();

// The application menu's item that opens the "Printing" dialog.
inline constexpr std::string_view printing_item = "printing";

// The desktop's default menus with "Printing…" after About in the
// application menu, and "Go" appended as the last menu.
std::vector<shell::menu> application_menus(std::vector<shell::menu> default_menus);

// The base address followed by "/admin".
std::string admin_address(std::string_view base_url = config::base_url);

enum class go_item { reload, back, forward, home };

// The "Go" item of an id, or nullopt for any other id (the default menus'
// own items are carried out by the shell).
std::optional<go_item> find_go_item(std::string_view item_id);

// How long a page may take to answer before a Go item ends its process.
inline constexpr std::chrono::milliseconds go_answer_time{1000};

// Carries out a Go item on the main window. The page is asked for a sign of
// life first; one that does not answer within go_answer_time has its process
// ended, and the item's load starts a new one instead of the recovery's.
// Reload asks for the address shown again as a plain GET, so that a form is
// never sent twice; Home loads the administration address.
void run_go_item(shell::host& host, const std::string& label, go_item item,
                 std::string_view base_url = config::base_url);

}  // namespace halvane::app

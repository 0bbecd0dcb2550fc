// Which page may call which native command: the program's security boundary,
// checked before a call reaches the command table. The hosted web app runs
// remote code in the main window, so only the listed commands, from the
// listed origins, in the main window, get through.
#pragma once

#include <string_view>

#include "app/local_pages.hpp"
#include "config.hpp"

namespace halvane::app {

// The shell's window commands used by the pages' drag strips.
inline constexpr std::string_view start_drag_command = "shell_start_drag";
inline constexpr std::string_view toggle_maximize_command = "shell_toggle_maximize";

enum class caller_origin {
    local,   // an embedded page on the local asset scheme
    remote,  // https on a subdomain of the service domain, or http://localhost on any port
    other,   // anything else: never admitted
};

struct caller_policy {
    std::string_view service_domain = config::service_domain;
    std::string_view local_scheme = app::local_scheme;
};

// Classifies the calling page by its current address. Remote matches the URL
// patterns "https://*.<service domain>" (default port) and "http://localhost:*".
caller_origin classify_caller(std::string_view page_url, const caller_policy& policy = {});

// True when the page at `page_url` in the window `window_label` may call
// `command`. Names match exactly; a refusal is never logged.
bool command_permitted(std::string_view command, std::string_view window_label, std::string_view page_url);
bool command_permitted(std::string_view command, std::string_view window_label, std::string_view page_url,
                       const caller_policy& policy);

}  // namespace halvane::app

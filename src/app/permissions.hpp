// Which page may call which native command: the program's security boundary,
// checked before a call reaches the command table. The hosted web app runs
// remote code in the main window, so only the listed commands, from the
// listed origins, in the main window, get through.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/local_pages.hpp"
#include "app/url.hpp"
#include "config.hpp"

namespace halvane::app {

struct command_entry;

enum class caller_origin {
    local,   // an embedded page on the local asset scheme
    remote,  // https on a subdomain of the service domain, or the base address itself when that is on localhost
    other,   // anything else: never admitted
};

struct caller_policy {
    std::string_view base_url = config::base_url;
    std::string_view service_domain = config::service_domain;
    std::string_view local_scheme = app::local_scheme;
};

// Classifies the calling page by the address its document committed. Local is
// exactly the local scheme on host "localhost", with no port or user name.
// Remote matches the URL pattern "https://*.<service domain>" (default port).
// A build whose base address is on localhost (development, the demo) also
// admits "http://localhost" on exactly that address's port; a build for the
// real service admits no local port, so that another program listening on
// this computer can never pass for the web app.
caller_origin classify_caller(std::string_view page_url, const caller_policy& policy = {});

// The registry entry of `command` when the document that committed
// `page_url` in the window `window_label`, reporting `page_origin` as its
// origin, may call it; nullptr otherwise. The reported origin must be the one
// of that address, and an opaque origin ("null") is never admitted. The
// address is parsed once and the name looked up once, so the caller runs the
// entry it is given. Names match exactly; a refusal is never logged.
const command_entry* permitted_command(std::string_view command, std::string_view window_label,
                                       std::string_view page_url, std::string_view page_origin,
                                       const caller_policy& policy = {});

}  // namespace halvane::app

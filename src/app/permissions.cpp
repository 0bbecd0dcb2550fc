#include "app/permissions.hpp"

#include <algorithm>
#include <array>

#include "app/url.hpp"

namespace halvane::app {

namespace {

struct command_grant {
    std::string_view command;
    bool local;
    bool remote;
};

// The embedded pages may call every command here; the hosted web app all but
// the install information and the two commands that only the offline
// check-in page needs (adding to the queue and reading the snapshot).
constexpr std::array<command_grant, 15> grants{{
    {"desktop_install_info", true, false},
    {"offline_add", true, false},
    {"offline_snapshot", true, false},
    {"offline_status", true, true},
    {"offline_queue", true, true},
    {"offline_open", true, true},
    {"offline_save_pass", true, true},
    {"offline_clear_pass", true, true},
    {"offline_remove", true, true},
    {"screens_list", true, true},
    {"screens_outputs", true, true},
    {"screens_open_output", true, true},
    {"screens_close_output", true, true},
    {start_drag_command, true, true},
    {toggle_maximize_command, true, true},
}};

}  // namespace

caller_origin classify_caller(std::string_view page_url, const caller_policy& policy) {
    const auto address = parse_url(page_url);
    // An address with a user name or password is no page of the program or the web app.
    if (!address || address->has_credentials) return caller_origin::other;
    if (address->scheme == policy.local_scheme)
        return address->host == "localhost" && !address->port ? caller_origin::local : caller_origin::other;
    // "https://*.<domain>" names no port, so only the default one matches.
    if (address->scheme == "https" && !address->port && host_under_domain(address->host, policy.service_domain)) {
        return caller_origin::remote;
    }
    if (address->scheme == "http" && address->host == "localhost") return caller_origin::remote;
    return caller_origin::other;
}

std::optional<std::string> document_origin(std::string_view page_url) {
    const auto address = parse_url(page_url);
    if (!address || address->host.empty()) return std::nullopt;
    std::string origin = address->scheme + "://" + address->host;
    if (address->port) origin += ":" + std::to_string(*address->port);
    return origin;
}

bool command_permitted(std::string_view command, std::string_view window_label, std::string_view page_url,
                       std::string_view page_origin, const caller_policy& policy) {
    if (window_label != "main") return false;
    if (page_origin == "null" || document_origin(page_url) != page_origin) return false;
    const auto grant = std::ranges::find(grants, command, &command_grant::command);
    if (grant == grants.end()) return false;
    switch (classify_caller(page_url, policy)) {
        case caller_origin::local: return grant->local;
        case caller_origin::remote: return grant->remote;
        case caller_origin::other: return false;
    }
    return false;
}

}  // namespace halvane::app

#include "app/permissions.hpp"

#include <cstdint>

#include "app/command_registry.hpp"
#include "app/url.hpp"
#include "app/window_labels.hpp"

namespace halvane::app {
namespace {

// True when the base address is http://localhost on this port.
bool is_local_base(std::string_view base_url, std::optional<std::uint16_t> port) {
    const auto base = parse_url(base_url);
    return base && !base->has_credentials && base->scheme == "http" && base->host == "localhost" && base->port == port;
}

caller_origin classify(const std::optional<url>& address, const caller_policy& policy) {
    // An address with a user name or password is no page of the program or the web app.
    if (!address || address->has_credentials) return caller_origin::other;
    if (address->scheme == policy.local_scheme)
        return address->host == "localhost" && !address->port ? caller_origin::local : caller_origin::other;
    // "https://*.<domain>" names no port, so only the default one matches.
    if (address->scheme == "https" && !address->port && host_under_domain(address->host, policy.service_domain)) {
        return caller_origin::remote;
    }
    if (address->scheme == "http" && address->host == "localhost" && is_local_base(policy.base_url, address->port))
        return caller_origin::remote;
    return caller_origin::other;
}

}  // namespace

caller_origin classify_caller(std::string_view page_url, const caller_policy& policy) {
    return classify(parse_url(page_url), policy);
}


const command_entry* permitted_command(std::string_view command, std::string_view window_label,
                                       std::string_view page_url, std::string_view page_origin,
                                       const caller_policy& policy) {
    if (window_label != main_window_label) return nullptr;
    if (page_origin == "null") return nullptr;
    const auto address = parse_url(page_url);
    if (!address || origin_of(*address) != page_origin) return nullptr;
    // Grants come from the registry: a name without a command is no grant.
    const command_entry* entry = find_command(command);
    if (!entry) return nullptr;
    switch (classify(address, policy)) {
        case caller_origin::local: return entry->rule.local ? entry : nullptr;
        case caller_origin::remote: return entry->rule.remote ? entry : nullptr;
        case caller_origin::other: return nullptr;
    }
    return nullptr;
}

}  // namespace halvane::app

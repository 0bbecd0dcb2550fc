/*
 * Sorts addresses by parsing them and comparing scheme and host with an address_policy; no state
 * is kept between calls. Two tests carry most of the work: on_home recognises the program's own
 * pages, and admitted_in_app also takes the inner schemes, localhost and the allowed outside
 * hosts. The answers on sign-in, location bar, autoplay and new windows build on one or the other,
 * while decide_navigation looks at the scheme alone. An address that cannot be parsed is refused
 * by both decide functions.
 */
#include "app/navigation_policy.hpp"

#include <algorithm>
#include <array>

namespace halvane::app {

namespace {

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Schemes whose pages never leave the program: the blank page, inline and
// script-made content, and the embedded pages.
bool is_inner_scheme(std::string_view scheme, const address_policy& policy) {
    return scheme == "about" || scheme == "data" || scheme == "blob" || scheme == policy.local_scheme;
}

// Empty when the base address cannot be parsed. Callers test for that before comparing, since an
// address without a host would otherwise equal it.
std::string base_host(const address_policy& policy) {
    const auto base = parse_url(policy.base_url);
    return base ? base->host : std::string{};
}

}  // namespace

bool is_system_scheme(std::string_view scheme) {
    constexpr std::array<std::string_view, 6> schemes{"mailto", "tel", "sms", "whatsapp", "http", "https"};
    // The web schemes matter to decide_new_window, which sends a web address it does not admit to
    // the system; decide_navigation has already allowed them before it asks here.
    return std::ranges::find(schemes, scheme) != schemes.end();
}

bool on_home(const url& address, const address_policy& policy) {
    // The local scheme counts as home only with the host "localhost", whereas admitted_in_app
    // takes that scheme with any host.
    if (address.scheme == policy.local_scheme) return address.host == "localhost";
    if (!is_web_scheme(address.scheme)) return false;
    if (const auto base = base_host(policy); !base.empty() && address.host == base) return true;
    return host_in_domain(address.host, policy.service_domain);
}

bool admitted_in_app(const url& address, const address_policy& policy) {
    if (address.scheme.empty()) return false;
    if (is_inner_scheme(address.scheme, policy)) return true;
    if (!is_web_scheme(address.scheme)) return false;

    const std::string_view host = address.host;
    // These hosts are admitted over http and https without being home: unless the base address or
    // service domain also covers them, location_bar_for still gives their pages a bar.
    if (host == "localhost" || host == policy.local_pages_host) return true;
    if (const auto base = base_host(policy); !base.empty() && host == base) return true;
    if (host_in_domain(host, policy.service_domain)) return true;
    return std::ranges::any_of(policy.allowed_outside_hosts,
                               [host](std::string_view domain) { return host_in_domain(host, domain); });
}

bool credentials_may_be_asked(std::string_view origin, std::span<const std::string> top_documents,
                              const address_policy& policy) {
    const auto asking = parse_url(origin);
    // The scheme is tested separately because admitted_in_app also accepts about, data, blob and
    // the local scheme. With no top documents the search below finds nothing and the answer is no.
    if (!asking || !is_web_scheme(asking->scheme) || !admitted_in_app(*asking, policy)) return false;
    return std::ranges::any_of(top_documents, [&](const std::string& address) { return same_origin(origin, address); });
}

std::optional<shell::location_bar> location_bar_for(std::string_view origin, bool main_window,
                                                    const address_policy& policy) {
    const auto parsed = parse_url(origin);
    // An origin that cannot be parsed still gets a bar showing its text, with the plain-http flag
    // false.
    if (parsed && on_home(*parsed, policy)) return std::nullopt;
    shell::location_bar bar{std::string(origin), parsed && parsed->scheme == "http"};
    if (main_window) bar.button = back_to_halvane;
    return bar;
}

bool home_address(std::string_view address, const address_policy& policy) {
    const auto parsed = parse_url(address);
    return parsed && on_home(*parsed, policy);
}

bool may_autoplay_with_sound(std::string_view address, const address_policy& policy) {
    return home_address(address, policy);
}

bool same_origin(std::string_view a, std::string_view b) {
    // Testing `first` keeps two unreadable addresses from counting as the same origin merely
    // because both have none.
    const auto first = document_origin(a);
    return first && first == document_origin(b);
}

link_route route_link(std::string_view address, std::string_view page_address, const address_policy& policy) {
    const auto link = parse_url(address);
    // Unreadable and non-web links stay in the window so that decide_navigation judges them:
    // "mailto:" goes on to the system from there.
    if (!link || !is_web_scheme(link->scheme) || host_in_domain(link->host, policy.service_domain))
        return link_route::in_window;
    const auto page = parse_url(page_address);
    return page && page->host == link->host ? link_route::in_window : link_route::new_window;
}

navigation_route decide_navigation(std::string_view address, const address_policy& policy) {
    const auto parsed = parse_url(address);
    if (!parsed) return navigation_route::refuse;
    if (is_web_scheme(parsed->scheme) || is_inner_scheme(parsed->scheme, policy)) return navigation_route::allow;
    return is_system_scheme(parsed->scheme) ? navigation_route::system : navigation_route::refuse;
}

new_window_route decide_new_window(std::string_view address, const address_policy& policy) {
    const auto parsed = parse_url(address.empty() ? std::string_view{"about:blank"} : address);
    if (!parsed) return new_window_route::refuse;
    // Script-made and inline content never gets a window of its own: it would
    // run with no address the policies could judge.
    const bool inline_content = parsed->scheme == "blob" || parsed->scheme == "data";
    // admitted_in_app accepts blob and data, so they are excluded first; being no system schemes
    // either, they end as refuse. An https address on a host that is not admitted goes to the
    // system.
    if (!inline_content && admitted_in_app(*parsed, policy)) return new_window_route::popup;
    return is_system_scheme(parsed->scheme) ? new_window_route::system : new_window_route::refuse;
}

}  // namespace halvane::app

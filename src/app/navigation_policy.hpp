// Where an address goes: on in the same window, into a popup window of the
// program, out to the system's default handler, or nowhere. The window
// handlers ask these functions and carry out the answer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/local_pages.hpp"
#include "app/url.hpp"
#include "config.hpp"
#include "shell/window_options.hpp"

namespace halvane::app {

// The addresses the program treats as its own. The defaults are the settings
// compiled into the program; tests give their own.
struct address_policy {
    std::string_view base_url = config::base_url;
    std::string_view service_domain = config::service_domain;
    // Each entry admits the domain itself and all its subdomains.
    std::span<const std::string_view> allowed_outside_hosts = config::allowed_outside_hosts;
    // The scheme of the embedded pages, and the host under which a shell that
    // presents that scheme in http form serves them.
    std::string_view local_scheme = app::local_scheme;
    std::string_view local_pages_host = app::local_pages_host;
};

enum class navigation_route {
    allow,   // the window goes there
    system,  // cancelled in the window, handed to the system's handler
    refuse,  // cancelled, nothing opens
};

enum class new_window_route {
    popup,   // a popup window of the program
    system,  // no window; handed to the system's handler
    refuse,  // nothing opens
};

// "mailto", "tel", "sms", "whatsapp", "http" and "https".
bool is_system_scheme(std::string_view scheme);

// Whether an address is the program's own: the hosted web app (the base
// address's host, or the service domain and its subdomains, over http or
// https) or a local page.
bool on_home(const url& address, const address_policy& policy = {});

// Whether an address may be shown inside the program (a popup window rather
// than the system browser).
bool admitted_in_app(const url& address, const address_policy& policy = {});

// Whether a server's request for a user name and password may be shown to
// the user: the server is the top document's own (shown or being loaded) and
// on the hosted web app or an allowed outside host. A frame of another site
// could otherwise put up a sign-in dialog with a text of its choosing.
bool credentials_may_be_asked(std::string_view origin, std::span<const std::string> top_documents,
                              const address_policy& policy = {});

// Whether an address, or a document's origin, can be read and is on_home.
bool home_address(std::string_view address, const address_policy& policy = {});

// Whether the main window's document at this address may start video and
// sound by itself, as an installed web app may: the hosted web app's own
// pages and the local ones (on_home), not a page elsewhere.
bool may_autoplay_with_sound(std::string_view address, const address_policy& policy = {});

// Whether two addresses have the same origin (scheme, host and port); an
// address that cannot be read has none.
bool same_origin(std::string_view a, std::string_view b);

// What the bar above a window's page shows for a top document of this
// origin: nothing on the program's own pages (on_home); elsewhere the host,
// "Not secure" for plain http, and in the main window a button back to the
// web app.
inline constexpr const char* back_to_halvane = "Back to Halvane";
std::optional<shell::location_bar> location_bar_for(std::string_view origin, bool main_window,
                                                    const address_policy& policy = {});

enum class link_route {
    in_window,   // a navigation of the window, which decide_navigation judges
    new_window,  // as window.open(): decide_new_window judges
};

// A link followed by the user in a page at `page_address`: as the bootstrap
// script sends a clicked link, a web link to a host outside the service
// domain and other than the page's own goes as a new window (a popup for a
// payment or sign-in service, the browser for the rest); any other stays in
// the window.
link_route route_link(std::string_view address, std::string_view page_address, const address_policy& policy = {});

// Navigations of a window's own page. No host test applies: once a page is in
// a window it may take that window anywhere on the web.
navigation_route decide_navigation(std::string_view address, const address_policy& policy = {});

// A page's request for a new window. An empty address is the blank page, as
// for window.open() with no address.
new_window_route decide_new_window(std::string_view address, const address_policy& policy = {});

}  // namespace halvane::app

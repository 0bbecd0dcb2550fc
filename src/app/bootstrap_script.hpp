// The page script injected at the start of every document in the top frame of
// every window the program builds: it tells the page it runs in the desktop
// program, marks the document for the web app's desktop stylesheet, leaves the
// desktop cookie on the service's own pages, and turns clicks on links to
// outside sites into new-window requests.
#pragma once

#include <string>
#include <string_view>

namespace halvane::app {

// The cookie that tells the service's servers a request comes from the
// desktop program; renewed on every page load of the service.
inline constexpr std::string_view desktop_cookie = "hv_desktop=1; path=/; max-age=31536000; secure; samesite=lax";

// `text` as a double-quoted script string literal: double quotes and
// backslashes get a backslash, line breaks, carriage returns and tabs are
// written as \n, \r and \t.
std::string js_string_literal(std::string_view text);

// `text` escaped to stand for itself inside a script regular-expression
// literal: every pattern character and "/" gets a backslash, and control
// characters are written as escapes so the literal stays on one line.
std::string js_regex_text(std::string_view text);

// The filled script. The service domain and its subdomains get the cookie,
// and links to them are left to open as the page intends.
std::string bootstrap_script(std::string_view base_url, std::string_view platform_name,
                             std::string_view service_domain);

// The script filled with the settings compiled into the program.
std::string bootstrap_script();

}  // namespace halvane::app

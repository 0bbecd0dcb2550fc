// Addresses come from web pages: links, window.open() and redirects. The
// parser must take any text without a fault, and the navigation and
// new-window decisions must agree with what it parsed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/navigation_policy.hpp"
#include "app/url.hpp"
#include "fuzz_check.hpp"

using namespace halvane::app;

namespace {

bool is_lower_ascii(std::string_view text) {
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') return false;
    }
    return true;
}

bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<url> parsed = parse_url(text);
    const navigation_route navigation = decide_navigation(text);
    const new_window_route new_window = decide_new_window(text);

    if (!parsed) {
        FUZZ_CHECK(navigation == navigation_route::refuse);
        if (!text.empty()) FUZZ_CHECK(new_window == new_window_route::refuse);
        return 0;
    }

    FUZZ_CHECK(!parsed->scheme.empty() && is_lower_ascii(parsed->scheme) && is_lower_ascii(parsed->host));
    if (is_special(parsed->scheme)) FUZZ_CHECK(!parsed->host.empty() && parsed->path.starts_with('/'));

    // The parts read back as themselves once written out plainly: the parser
    // finds the host where it would find it in its own plain writing.
    if (!parsed->host.empty()) {
        std::string plain = parsed->scheme + "://" + parsed->host;
        if (parsed->port) plain += ":" + std::to_string(*parsed->port);
        plain += "/";
        const std::optional<url> again = parse_url(plain);
        FUZZ_CHECK(again && again->scheme == parsed->scheme && again->host == parsed->host &&
                   again->port == parsed->port);
    }

    // A popup is opened only for an address that the in-app test admits and
    // that is not inline content; a page never navigates to a scheme that
    // is neither the web's, the program's own nor the system's.
    if (new_window == new_window_route::popup) {
        FUZZ_CHECK(admitted_in_app(*parsed) && parsed->scheme != "data" && parsed->scheme != "blob");
    }
    if (new_window == new_window_route::system || navigation == navigation_route::system) {
        FUZZ_CHECK(is_system_scheme(parsed->scheme));
    }
    return 0;
}

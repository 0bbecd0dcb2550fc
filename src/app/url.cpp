/*
 * Splits an address into scheme, host, port and path, and derives origins and domain checks from
 * the parts. parse_url cleans the text, reads the scheme, passes the authority to parse_authority
 * and parse_port, and keeps the path without query or fragment. A part that fails makes the whole
 * address fail. Schemes and hosts are lowered and default ports dropped, so different spellings of
 * one site give the same origin text. The domain checks compare bytes as they are, so both
 * arguments must already be in lower case.
 */
#include "app/url.hpp"

#include <algorithm>
#include <charconv>

namespace halvane::app {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_scheme_char(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.'; }

// Schemes whose addresses always carry a host, and for which a backslash
// counts as a slash, as in the web view's own parser.
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

// Nothing for other schemes, so parse_port keeps whatever port they carry.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_forbidden_host_char(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as control characters
    // without the cast. Such bytes are accepted in a host and kept as they are.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return true;
    return std::string_view{"#%/:<>?@[\\]^|"}.find(c) != std::string_view::npos;
}

bool is_ipv6_literal_char(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// Leading and trailing control characters and spaces are dropped, and tabs and
// line breaks anywhere are removed, so that "java\nscript:" reads as the web
// view reads it.
std::string strip_ignored(std::string_view text) {
    const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

bool parse_port(std::string_view text, std::string_view scheme, std::optional<std::uint16_t>& port) {
    if (text.empty()) return true;
    // from_chars stops at the first other character and would read "80a" as 80, so all characters
    // are checked first.
    if (!std::ranges::all_of(text, is_ascii_digit)) return false;
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || value > 65535) return false;
    // The port is stored only when it differs from the scheme's own: 443 is dropped for https but
    // kept for http.
    if (default_port(scheme) != static_cast<std::uint16_t>(value)) port = static_cast<std::uint16_t>(value);
    return true;
}

bool parse_authority(std::string_view authority, url& out) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        out.has_credentials = true;
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port_text;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        // The brackets stay part of the host, as in "[::1]". Colons inside them belong to the
        // address, so a port is looked for only after the closing one.
        host = authority.substr(0, close + 1);
        const auto after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':') return false;
        if (!after.empty()) port_text = after.substr(1);
        if (!std::ranges::all_of(host.substr(1, host.size() - 2), is_ipv6_literal_char)) return false;
    } else {
        // Splits at the first colon: "host:80:90" leaves "80:90" as the port, which parse_port
        // refuses.
        if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port_text = authority.substr(colon + 1);
        }
        if (std::ranges::any_of(host, is_forbidden_host_char)) return false;
    }
    if (!parse_port(port_text, out.scheme, out.port)) return false;
    out.host = lower_ascii(host);
    return true;
}

}  // namespace

std::string lower_ascii(std::string_view text) {
    std::string out{text};
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::optional<url> parse_url(std::string_view text) {
    const std::string cleaned = strip_ignored(text);
    // A view into `cleaned`, which must therefore live until the parts have been copied out.
    std::string_view rest = cleaned;
    if (rest.empty() || !is_ascii_alpha(rest.front())) return std::nullopt;
    const auto scheme_end = std::ranges::find_if_not(rest, is_scheme_char) - rest.begin();
    // The size test comes first, so that the index is in range. "localhost:8080" passes with
    // "localhost" as its scheme and "8080" as its path, and so has no host.
    if (static_cast<std::size_t>(scheme_end) == rest.size() || rest[scheme_end] != ':') return std::nullopt;

    url out;
    out.scheme = lower_ascii(rest.substr(0, scheme_end));
    rest.remove_prefix(scheme_end + 1);

    const bool special = is_special(out.scheme);
    bool has_authority = false;
    // Any number of slashes is skipped, even none: "https:host", "https:/host" and "https:\\host"
    // all give the host "host".
    if (special) {
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
        has_authority = true;
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        has_authority = true;
    }
    if (has_authority) {
        const auto end = rest.find_first_of(special ? "/\\?#" : "/?#");
        if (!parse_authority(rest.substr(0, end), out)) return std::nullopt;
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        if (special && out.host.empty()) return std::nullopt;
    }

    out.path = std::string{rest.substr(0, rest.find_first_of("?#"))};
    if (special) {
        std::ranges::replace(out.path, '\\', '/');
        if (out.path.empty()) out.path.push_back('/');
    }
    return out;
}

// The character before the match must be a dot. For "example.org", "app.example.org" has one at
// index 15 - 11 - 1 = 3 and matches; "badexample.org" has 'd' at index 2 and does not. Testing for
// equal sizes first keeps the index from wrapping below zero.
bool host_in_domain(std::string_view host, std::string_view domain) {
    return !domain.empty() && host.ends_with(domain) &&
           (host.size() == domain.size() || host[host.size() - domain.size() - 1] == '.');
}

std::optional<std::string> origin_of(const url& address) {
    if (address.host.empty()) return std::nullopt;
    std::string origin = address.scheme + "://" + address.host;
    // A port is present only when it is not the default, so it always belongs in the origin.
    if (address.port) origin += ":" + std::to_string(*address.port);
    return origin;
}

// Gives nothing both for text that does not parse and for an address without a host, so the caller
// cannot tell the two apart.
std::optional<std::string> document_origin(std::string_view page_url) {
    const auto address = parse_url(page_url);
    return address ? origin_of(*address) : std::nullopt;
}

// Unlike host_in_domain, the domain itself does not count.
bool host_under_domain(std::string_view host, std::string_view domain) {
    // At least one character before the dot: ".example.org" is no subdomain.
    return host.size() > domain.size() + 1 && host_in_domain(host, domain);
}

}  // namespace halvane::app

// A small address parser: enough of the URL grammar to tell an address's
// scheme, host, port and path apart the way the web view does, for the
// navigation, popup, download and permission policies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::app {

struct url {
    std::string scheme;                 // lower case, without the ":"
    std::string host;                   // ASCII letters lower-cased; empty when there is none
    std::optional<std::uint16_t> port;  // nullopt when absent or the scheme's default
    std::string path;                   // as written (percent escapes kept); "/" for an empty http(s) path
    bool has_credentials = false;       // a user name or password stood before the host
};

// Parses an absolute address. Fails on a missing or malformed scheme, on a
// host with characters no host may hold, on an http(s) address without a host
// and on a port that is not a number up to 65535.
std::optional<url> parse_url(std::string_view text);

// The origin that a document at this address reports as location.origin:
// scheme, host and any port other than the scheme's default. Nothing for an
// address without a host, whose documents have an opaque origin.
std::optional<std::string> origin_of(const url& address);
std::optional<std::string> document_origin(std::string_view page_url);

// Lower-cases the ASCII letters A to Z and leaves every other byte alone.
std::string lower_ascii(std::string_view text);

// True when `host` is `domain` itself or ends with "." followed by it, so that a
// look-alike that merely ends with the same letters does not match. An empty
// domain matches nothing.
bool host_in_domain(std::string_view host, std::string_view domain);

// True when `host` is a subdomain of `domain` with at least one character
// before the dot; never the domain itself.
bool host_under_domain(std::string_view host, std::string_view domain);

}  // namespace halvane::app

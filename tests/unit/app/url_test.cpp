/*
 * Runs two tables of cases through the address code. The first feeds raw text to parse_url and
 * compares scheme, host, port, path and the credentials flag with an expected url, or expects no
 * result at all. The second asks host_in_domain and host_under_domain about the same host and
 * domain, so that the difference between the two answers stays pinned down.
 */
#include "app/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace halvane::app {
namespace {

struct parse_case {
    const char* name;
    std::string text;
    std::optional<url> expected;  // nullopt: the text is no address
};

// Builds an expected url. Passing {} as the port means none is reported, which covers an absent
// port, an empty one and the scheme's default, so https with :443 expects {}.
url address(std::string scheme, std::string host, std::optional<std::uint16_t> port, std::string path,
            bool credentials = false) {
    return {std::move(scheme), std::move(host), port, std::move(path), credentials};
}

const parse_case parse_cases[] = {
    {"plain_https", "https://web.example.org/admin?x=1#top", address("https", "web.example.org", {}, "/admin")},
    {"upper_case_scheme_and_host", "HTTPS://WEB.Example.ORG/A", address("https", "web.example.org", {}, "/A")},
    {"non_ascii_host_bytes_kept", "https://\xc3\x89glise.example/", address("https", "\xc3\x89glise.example", {}, "/")},
    {"port", "http://localhost:3000/x", address("http", "localhost", 3000, "/x")},
    {"default_port_dropped", "https://example.org:443/", address("https", "example.org", {}, "/")},
    {"empty_port", "http://localhost:/", address("http", "localhost", {}, "/")},
    {"empty_path_is_slash", "https://example.org", address("https", "example.org", {}, "/")},
    {"query_right_after_host", "https://example.org?next=/a/b", address("https", "example.org", {}, "/")},
    {"credentials_before_host", "https://web.example.org@evil.test/", address("https", "evil.test", {}, "/", true)},
    {"backslash_ends_http_host", "https://evil.test\\@web.example.org/",
     address("https", "evil.test", {}, "/@web.example.org/")},
    {"slashes_after_scheme_skipped", "https:///example.org/a", address("https", "example.org", {}, "/a")},
    {"tabs_and_line_breaks_ignored", " java\nscript:alert(1)\t", address("javascript", "", {}, "alert(1)")},
    {"ipv6_literal", "http://[::1]:3000/", address("http", "[::1]", 3000, "/")},
    {"local_scheme", "halvane://localhost/index.html", address("halvane", "localhost", {}, "/index.html")},
    {"about_blank", "about:blank", address("about", "", {}, "blank")},
    {"blob_keeps_inner_address_as_path", "blob:https://web.example.org/5f0c",
     address("blob", "", {}, "https://web.example.org/5f0c")},
    {"mailto", "mailto:office@example.org", address("mailto", "", {}, "office@example.org")},
    {"file_with_empty_host", "file:///home/user/a.txt", address("file", "", {}, "/home/user/a.txt")},
    {"percent_escapes_kept_in_path", "https://example.org/a%20b.pdf",
     address("https", "example.org", {}, "/a%20b.pdf")},
    {"empty", "", std::nullopt},
    {"no_scheme", "example.org/path", std::nullopt},
    {"scheme_starting_with_digit", "1http://example.org/", std::nullopt},
    {"http_without_host", "https://", std::nullopt},
    {"port_not_a_number", "http://localhost:30x0/", std::nullopt},
    {"port_too_large", "http://localhost:65536/", std::nullopt},
    {"space_in_host", "https://exa mple.org/", std::nullopt},
    {"percent_in_host", "https://evil%2Eexample.org/", std::nullopt},
    {"unclosed_ipv6_literal", "http://[::1/", std::nullopt},
};

TEST(url, parse) {
    for (const auto& row : parse_cases) {
        SCOPED_TRACE(row.name);
        const auto parsed = parse_url(row.text);
        ASSERT_EQ(parsed.has_value(), row.expected.has_value());
        // Rows that expect no address end here. Past this point the assertion above has shown that
        // row.expected holds a value too, so dereferencing it is valid.
        if (!parsed) continue;
        EXPECT_EQ(parsed->scheme, row.expected->scheme);
        EXPECT_EQ(parsed->host, row.expected->host);
        EXPECT_EQ(parsed->port, row.expected->port);
        EXPECT_EQ(parsed->path, row.expected->path);
        EXPECT_EQ(parsed->has_credentials, row.expected->has_credentials);
    }
}

struct domain_case {
    const char* name;
    std::string_view host;
    std::string_view domain;
    bool in_domain;
    bool under_domain;
};

// Being in a domain includes the domain itself; being under it needs a non-empty label before the
// dot, so .example.org is in example.org but not under it. The host evilexample.org ends with the
// right letters but has no dot before them, so it matches neither. An empty domain must match
// nothing, although "example." ends in a dot followed by the empty string.
const domain_case domain_cases[] = {
    {"the_domain_itself", "example.org", "example.org", true, false},
    {"subdomain", "web.example.org", "example.org", true, true},
    {"deeper_subdomain", "a.b.example.org", "example.org", true, true},
    {"look_alike_without_dot", "evilexample.org", "example.org", false, false},
    {"domain_as_a_prefix", "example.org.evil.test", "example.org", false, false},
    {"empty_label_before_dot", ".example.org", "example.org", true, false},
    {"empty_host", "", "example.org", false, false},
    {"empty_domain_matches_nothing", "example.", "", false, false},
    {"empty_host_and_domain", "", "", false, false},
};

TEST(url, domain_match_only_at_a_dot) {
    for (const auto& row : domain_cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(host_in_domain(row.host, row.domain), row.in_domain);
        EXPECT_EQ(host_under_domain(row.host, row.domain), row.under_domain);
    }
}

}  // namespace
}  // namespace halvane::app

/*
 * Turns the text of an update manifest into the one release meant for a given target, or into a
 * message saying why there is none. read_manifest checks size, JSON shape, version and target
 * entry in turn and stops at the first failure. The package address then goes through
 * check_address, which splits off the scheme and host and applies the policy. The signature is
 * only required to be a string here; its content is not looked at.
 */
#include "update/manifest.hpp"

#include <algorithm>
#include <cctype>

#include "json/bounded_json.hpp"
#include "update/version.hpp"

namespace halvane::update {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: tolower is undefined for negative char values other
    // than EOF.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The host of an http(s) address, without port or brackets; nothing when the
// address carries user information, which only ever serves to mislead.
std::optional<std::string> host_of(std::string_view rest) {
    // The authority is cut off first so that an @ or a colon later in the path or query does not
    // count as part of it.
    const auto end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    if (authority.find('@') != std::string_view::npos || authority.empty()) return std::nullopt;
    // Bracketed hosts are handled before the search for a port, since the first colon would cut an
    // IPv6 address short: [::1]:8080 gives ::1.
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        return lower(authority.substr(1, close - 1));
    }
    return lower(authority.substr(0, authority.find(':')));
}

bool is_loopback(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8 in dotted form, four plain decimal parts.
    if (!host.starts_with("127.")) return false;
    int parts = 0;
    std::size_t i = 0;
    while (i <= host.size()) {
        const auto dot = std::min(host.find('.', i), host.size());
        const auto part = std::string_view(host).substr(i, dot - i);
        // The length and digit tests must come before stoi, which throws on text without a number
        // or with one too large for int.
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        i = dot + 1;
    }
    return parts == 4;
}

}  // namespace

std::expected<void, std::string> check_address(std::string_view url, address_policy policy) {
    const std::string scheme = lower(url.substr(0, url.find("://")));
    if (url.find("://") == std::string_view::npos) return std::unexpected("not an address: " + std::string(url));
    // Lowercasing keeps the length, so scheme.size() + 3 steps over the scheme and "://". The host
    // is checked before the scheme, so an https address without one is refused too.
    const auto host = host_of(url.substr(scheme.size() + 3));
    if (!host || host->empty()) return std::unexpected("not an address: " + std::string(url));
    if (scheme == "https") return {};
    if (scheme == "http" && policy.allow_http_loopback && is_loopback(*host)) return {};
    return std::unexpected("refused to fetch " + std::string(url) + ": updates come over HTTPS only");
}

std::expected<release, std::string> read_manifest(std::string_view text, std::string_view target,
                                                  address_policy policy) {
    if (text.size() > max_manifest_bytes) return std::unexpected(std::string("the update manifest is too large"));
    const auto parsed = bounded_json::parse_bounded(text);
    if (!parsed || !parsed->is_object()) return std::unexpected(std::string("the update manifest is not valid JSON"));
    const auto& doc = *parsed;
    // Null stands for both a missing member and one that is not a string. The pointer leads into
    // the parsed document, so it is valid only while parsed lives; the release returned at the end
    // holds copies.
    auto text_member = [](const nlohmann::json& object, const char* key) -> const std::string* {
        auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const std::string* version_text = text_member(doc, "version");
    if (!version_text || !parse_version(*version_text))
        return std::unexpected(std::string("the update manifest has no valid version"));
    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object())
        return std::unexpected(std::string("the update manifest lists no platforms"));
    auto entry = platforms->find(std::string(target));
    if (entry == platforms->end() || !entry->is_object())
        return std::unexpected("the update manifest has no release for " + std::string(target));
    const std::string* url = text_member(*entry, "url");
    const std::string* signature = text_member(*entry, "signature");
    if (!url || !signature)
        return std::unexpected("the update manifest's release for " + std::string(target) +
                               " lacks its url or signature");
    if (auto allowed = check_address(*url, policy); !allowed) return std::unexpected(allowed.error());
    return release{*version_text, *url, *signature};
}

}  // namespace halvane::update

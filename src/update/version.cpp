/*
 * Reads version texts and orders them by the precedence rules of semantic versioning.
 * parse_version() cuts from the right, first the build part and then the pre-release, until the
 * three numbers remain. compare_versions() relies on what the parser has ensured, above all that
 * numeric identifiers have no leading zeros.
 */
#include "update/version.hpp"

#include <algorithm>
#include <charconv>

namespace halvane::update {
namespace {

bool is_digits(std::string_view s) {
    // all_of is true for an empty range, hence the separate test for emptiness.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars reports overflow instead of wrapping, so 18446744073709551616 (2 to the 64th) is
    // refused.
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto dot = s.find('.');
        // Empty parts are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty
        // part. The callers' checks then refuse them.
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

}  // namespace

std::optional<version> parse_version(std::string_view text) {
    // The build part goes first because it may contain a hyphen: "1.2.0+a-b" has no pre-release.
    // It is checked and then dropped, so it plays no part in comparisons.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split_dots(text.substr(plus + 1)))
            if (!identifier_chars(part)) return std::nullopt;
        text = text.substr(0, plus);
    }
    std::string_view pre;
    // Tells "1.0.0-" from "1.0.0": the first has an empty pre-release, which is refused below.
    bool has_pre = false;
    // Only the first hyphen separates, so "1.0.0-rc-1" has the pre-release "rc-1".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        has_pre = true;
        text = text.substr(0, dash);
    }
    const auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    version v;
    const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (has_pre) {
        for (auto part : split_dots(pre)) {
            if (!identifier_chars(part)) return std::nullopt;
            // Numeric identifiers carry no leading zero.
            if (is_digits(part) && !number(part)) return std::nullopt;
            v.prerelease.emplace_back(part);
        }
    }
    return v;
}

int compare_versions(const version& a, const version& b) {
    // The first number that differs decides: 1.10.0 is above 1.9.5 because 10 > 9.
    for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    // A release follows every pre-release of the same version.
    if (a.prerelease.empty() || b.prerelease.empty())
        return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
    const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < common; ++i) {
        const std::string& x = a.prerelease[i];
        const std::string& y = b.prerelease[i];
        const bool x_num = is_digits(x), y_num = is_digits(y);
        // The shorter number is the smaller one: rc.9 comes before rc.10, where a plain text
        // comparison would say the opposite.
        if (x_num && y_num) {
            // Equal-length digit strings without leading zeros order as text.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
        } else if (x_num != y_num) {
            return x_num ? -1 : 1;  // numeric identifiers come first
        } else if (const int c = x.compare(y); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    if (a.prerelease.size() == b.prerelease.size()) return 0;
    // When all shared identifiers are equal, the longer list is higher: alpha comes before
    // alpha.1.
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

bool is_newer(const version& offered, const version& running) { return compare_versions(offered, running) > 0; }

}  // namespace halvane::update

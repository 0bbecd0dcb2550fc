// Release versions as MAJOR.MINOR.PATCH with an optional pre-release and
// build part, ordered by semantic-version precedence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::update {

struct version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    // The dot-separated identifiers after "-"; empty for a release.
    std::vector<std::string> prerelease;
};

// Nothing for text that is not a version, e.g. "1.4", "01.2.3" or "v1.2.3".
std::optional<version> parse_version(std::string_view text);

// Negative, zero or positive as `a` comes before, level with or after `b`.
// Build metadata ("+…") plays no part.
int compare_versions(const version& a, const version& b);

// Whether `offered` is an update for `running`: only a strictly newer
// version is; an equal or older one never is.
bool is_newer(const version& offered, const version& running);

}  // namespace halvane::update

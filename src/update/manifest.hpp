// The description of the latest release that the updater reads first:
//
//   {"version": "1.4.0", "notes": "…", "pub_date": "2026-05-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/halvane.gz", "signature": "<Base64 of the .minisig file>"}}}
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace halvane::update {

// Bounds on what the updater reads from the network, enforced while reading.
inline constexpr std::size_t max_manifest_bytes = 1u << 20;             // 1 MiB
inline constexpr std::size_t max_package_bytes = 512u << 20;            // 512 MiB
inline constexpr std::size_t max_program_bytes = std::size_t{1} << 30;  // 1 GiB decompressed

// Which addresses the updater fetches: HTTPS always; plain HTTP only when
// the build admits it for tests, and then only to this computer.
struct address_policy {
    bool allow_http_loopback = false;
};

// Nothing when the updater may fetch `url`; otherwise why not.
std::expected<void, std::string> check_address(std::string_view url, address_policy policy);

// The one release that a manifest offers this build.
struct release {
    std::string version;
    std::string url;        // the gzip-compressed program file
    std::string signature;  // Base64 of its .minisig file
};

// Reads a manifest for `target` (e.g. "linux-x86_64"). Refuses text that is
// not JSON, a manifest without this target, a version that is not a
// version, and a package address that the policy does not admit.
std::expected<release, std::string> read_manifest(std::string_view text, std::string_view target,
                                                  address_policy policy);

}  // namespace halvane::update

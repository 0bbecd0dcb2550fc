// Helpers shared by the tests of the embedded pages: where the page files
// are, reading them whole, and hashing a script the way a browser does.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <glib.h>

#include "test_paths.hpp"

namespace halvane::test {

inline const std::filesystem::path pages_source_dir = halvane::testing::paths::pages_source_dir;
inline const std::filesystem::path pages_stage_dir = halvane::testing::paths::pages_stage_dir;

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The text between "<script>" and "</script>" when the page has exactly
// that one script element.
inline std::optional<std::string> only_inline_script(std::string_view page) {
    constexpr std::string_view open = "<script>";
    constexpr std::string_view close = "</script>";
    const auto start = page.find(open);
    if (start == std::string_view::npos || page.find("<script", start + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto body = start + open.size();
    const auto end = page.find(close, body);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(page.substr(body, end - body));
}

// "'sha256-" + base64 of the SHA-256 digest + "'", computed with GLib.
inline std::string sha256_source_expression(std::string_view script) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()), static_cast<gssize>(script.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* encoded = g_base64_encode(digest, length);
    std::string expression = "'sha256-" + std::string(encoded) + "'";
    g_free(encoded);
    return expression;
}

}  // namespace halvane::test

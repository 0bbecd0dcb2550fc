// The pages compiled into the program and how the local asset scheme serves
// them: their addresses, the table of files, and the content security policy
// of the two HTML pages.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/application.hpp"

namespace halvane::app {

// The scheme on which the shell serves the embedded pages.
inline constexpr std::string_view local_scheme = "halvane";
// The host of the embedded pages where a platform presents the local scheme
// in http form: the scheme name followed by ".localhost".
inline constexpr std::string_view local_pages_host = "halvane.localhost";

// The first page of the main window, and the offline check-in page.
inline constexpr std::string_view start_page_url = "halvane://localhost/index.html";
inline constexpr std::string_view offline_page_url = "halvane://localhost/offline.html";
// Shown in the main window when its page has ended too often; the reason
// comes in the query ("?reason=crashed", "memory" or "ended").
inline constexpr std::string_view stopped_page_url = "halvane://localhost/stopped.html";

// One file of the embedded pages.
struct local_page_file {
    std::string_view path;           // on the local scheme, e.g. "/index.html"
    std::string_view resource_path;  // in the program's GResource
    std::string_view content_type;
    std::string_view script_hash;  // "'sha256-…'" of an HTML page's inline script; empty otherwise
};

// Every file served on the local scheme.
std::span<const local_page_file> local_page_files();

// The file served at an absolute path, or nullptr. Paths match exactly.
const local_page_file* find_local_page_file(std::string_view path);

// The policy sent with an HTML page whose inline script has the given
// source expression.
std::string content_security_policy(std::string_view script_hash);

// Reads a file's bytes by resource path; nullopt when it is missing.
using resource_reader = std::function<std::optional<std::string>(const std::string& resource_path)>;

// The response for an absolute path on the local scheme, with the bytes
// taken from `read`; nullopt for an unknown path or a missing resource.
std::optional<shell::local_asset> local_asset_for(const std::string& path, const resource_reader& read);

// The same, reading the resources compiled into the program. Inline, so
// that code using only the table does not need the shell's implementation.
inline std::optional<shell::local_asset> local_asset_for(const std::string& path) {
    return local_asset_for(path, shell::resource_bytes);
}

}  // namespace halvane::app

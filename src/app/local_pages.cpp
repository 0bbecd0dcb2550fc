#include "app/local_pages.hpp"

#include <array>
#include <utility>

#include "config.hpp"
#include "pages/script_hashes.hpp"

namespace halvane::app {

namespace {

constexpr std::string_view html_type = "text/html; charset=utf-8";

// The resource paths follow the prefix in pages/pages.gresource.xml.
constexpr std::array<local_page_file, 4> files = {{
    {"/index.html", "/app/halvane/pages/index.html", html_type, pages::index_script_hash},
    {"/offline.html", "/app/halvane/pages/offline.html", html_type, pages::offline_script_hash},
    {"/stopped.html", "/app/halvane/pages/stopped.html", html_type, pages::stopped_script_hash},
    {"/logo.png", "/app/halvane/pages/logo.png", "image/png", {}},
}};

}  // namespace

std::span<const local_page_file> local_page_files() { return files; }

const local_page_file* find_local_page_file(std::string_view path) {
    for (const auto& file : files) {
        if (file.path == path) {
            return &file;
        }
    }
    return nullptr;
}

std::string content_security_policy(std::string_view script_hash) {
    // Any https subdomain of the service, where the hosted web app lives,
    // and a development server on this computer; not the bare service domain.
    const std::string service = "https://*." + std::string(config::service_domain);
    std::string policy;
    policy += "default-src 'self'";
    policy += "; connect-src " + service + " http://localhost:* http://127.0.0.1:*";
    policy += "; img-src 'self' data: " + service;
    policy += "; style-src 'self' 'unsafe-inline'";
    // With a hash listed, current engines ignore 'unsafe-inline' and run only
    // the script whose hash matches; older ones fall back to running it.
    policy += "; script-src 'self' 'unsafe-inline'";
    if (!script_hash.empty()) {
        policy += ' ';
        policy += script_hash;
    }
    return policy;
}

std::optional<shell::local_asset> local_asset_for(const std::string& path, const resource_reader& read) {
    const local_page_file* file = find_local_page_file(path);
    if (file == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = read(std::string(file->resource_path));
    if (!bytes) {
        return std::nullopt;
    }
    shell::local_asset asset;
    asset.bytes = std::move(*bytes);
    asset.content_type = std::string(file->content_type);
    if (!file->script_hash.empty()) {
        asset.headers.emplace_back("Content-Security-Policy", content_security_policy(file->script_hash));
    }
    return asset;
}

}  // namespace halvane::app

// The updater: finds the latest release in the manifest, downloads its
// package and checks its signature, and installs it over the running program.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "files/file_system.hpp"
#include "shell/http_client.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/program_check.hpp"

namespace halvane::update {

struct updater_settings {
    std::string manifest_url;
    std::string public_key;       // Base64 of the minisign public key file
    std::string running_version;  // e.g. "1.3.0"
    std::string target;           // e.g. "linux-x86_64"
    address_policy addresses;
};

// This build's name in the manifest's "platforms": "<os>-<processor>".
std::string build_target();

class updater {
public:
    // Fails when the settings cannot serve: a key that is no minisign key, an
    // address that may not be fetched, a running version that is no version.
    static std::expected<updater, std::string> build(updater_settings settings, shell::http_client& http);

    // The release that the manifest offers, when it is newer than the
    // running version; nothing when it is not.
    std::expected<std::optional<release>, std::string> check() const;
    // The package of the release, already verified against the public key
    // and bound to the release's version and this build's target.
    std::expected<std::string, std::string> download(const release& offered) const;

private:
    updater(updater_settings settings, public_key key, shell::http_client& http)
        : m_settings(std::move(settings)), m_key(key), m_http(&http) {}
    std::expected<std::string, std::string> fetch(const std::string& url, std::size_t max_bytes) const;

    updater_settings m_settings;
    public_key m_key;
    shell::http_client* m_http;
};

// Checks the package a signature covers against a release: used by
// updater::download, and by anything that reads packages from elsewhere.
std::expected<void, std::string> verify_package(const public_key& key, std::string_view signature_base64,
                                                std::string_view package, std::string_view version,
                                                std::string_view target);

// The start of the name of the temporary file through which the program file
// is replaced: a hidden file beside it, ".halvane.update-" and random letters.
std::string install_temporary_prefix(const std::filesystem::path& program);

// Whether this copy of the program may replace its own file without anyone
// else having a hand in it: the file and its folder belong to the user, the
// group and others cannot write to either, and the user can write to the
// folder. Otherwise a sentence that says what stands in the way, as for a
// program that `cmake --install` has put into /usr/local/bin.
std::expected<void, std::string> check_install_place(const std::filesystem::path& program);

// Decompresses a verified package, checks that it runs here and puts it in
// the place of `program`: written beside it into a file made new under a
// random name, flushed, given the old file's mode without its set-user and
// set-group bits and without write permission for the group and others,
// then renamed over it and the folder flushed. On any failure the old file
// stays as it was, and the error is the system's text where the system
// refused. A stop request ends the library check that it runs.
std::expected<void, std::string> install_program(const files::file_system& files, const library_check& libraries,
                                                 const std::filesystem::path& program, std::string_view package,
                                                 std::stop_token stop = {});

// The same program, checked the same way, but left beside `program` under
// the name install_temporary_prefix gives it, for a trial start: the path of
// that side file. Nothing else in the folder changes.
std::expected<std::filesystem::path, std::string> write_program_beside(const files::file_system& files,
                                                                       const library_check& libraries,
                                                                       const std::filesystem::path& program,
                                                                       std::string_view package,
                                                                       std::stop_token stop = {});

}  // namespace halvane::update

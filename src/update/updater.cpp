/*
 * Takes an update from its manifest to a program file on disk, with failures passed on as text. An
 * updater is made through build(), which refuses unusable settings; check() then yields a release
 * or nothing, and download() returns its package, still compressed, once signature, version and
 * target agree. The free functions below work on the program's own path: one judges whether the
 * file and its folder may be replaced, two others unpack a package and write it there. They verify
 * no signature, so packages must come from download().
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "config.hpp"
#include "files/replace_file.hpp"
#include "update/gunzip.hpp"
#include "update/version.hpp"

namespace halvane::update {

std::string build_target() { return std::string(config::platform_name) + "-" + std::string(config::arch_name); }

// Parses the key, address and running version up front, so a bad setting fails before any request.
// The client is used again by later fetches and has to outlive the updater.
std::expected<updater, std::string> updater::build(updater_settings settings, shell::http_client& http) {
    auto key = read_public_key(settings.public_key);
    if (!key) return std::unexpected(key.error());
    if (auto allowed = check_address(settings.manifest_url, settings.addresses); !allowed)
        return std::unexpected(allowed.error());
    if (!parse_version(settings.running_version))
        return std::unexpected("the running version " + settings.running_version + " is not a version");
    return updater(std::move(settings), *key, http);
}

std::expected<std::string, std::string> updater::fetch(const std::string& url, std::size_t max_bytes) const {
    // The callback holds its own copy of the policy, so addresses met during the request are
    // judged by the same rules as the manifest's, without reaching back into this object.
    const auto policy = m_settings.addresses;
    return m_http->get(url, max_bytes, [policy](std::string_view next) { return check_address(next, policy); });
}

std::expected<std::optional<release>, std::string> updater::check() const {
    auto text = fetch(m_settings.manifest_url, max_manifest_bytes);
    if (!text) return std::unexpected(text.error());
    auto offered = read_manifest(*text, m_settings.target, m_settings.addresses);
    if (!offered) return std::unexpected(offered.error());
    // An empty optional is success with nothing to offer, distinct from an error. Running 1.4.0,
    // an offered 1.5.0 is returned and 1.4.0 is not. The running version can be dereferenced
    // because build() refused one that does not parse.
    if (!is_newer(*parse_version(offered->version), *parse_version(m_settings.running_version)))
        return std::optional<release>();
    return std::optional<release>(std::move(*offered));
}

std::expected<void, std::string> verify_package(const public_key& key, std::string_view signature_base64,
                                                std::string_view package, std::string_view version,
                                                std::string_view target) {
    auto sig = read_signature(signature_base64);
    if (!sig) return std::unexpected(sig.error());
    // The signature covers the package bytes; the binding check then ties them to the offered
    // version and target. Without the second step, a genuinely signed older package could be
    // passed off under a newer number.
    if (auto verified = verify_signature(key, *sig, package); !verified) return verified;
    return check_release_binding(sig->trusted_comment, version, target);
}

std::expected<std::string, std::string> updater::download(const release& offered) const {
    // A signature that cannot even be read spares the download.
    if (auto sig = read_signature(offered.signature); !sig) return std::unexpected(sig.error());
    auto package = fetch(offered.url, max_package_bytes);
    if (!package) return std::unexpected(package.error());
    if (auto verified = verify_package(m_key, offered.signature, *package, offered.version, m_settings.target);
        !verified)
        return std::unexpected(verified.error());
    return package;
}

std::string install_temporary_prefix(const std::filesystem::path& program) {
    // For /opt/app/halvane this gives ".halvane.update-"; the leading dot keeps the file out of
    // plain listings.
    return "." + program.filename().string() + ".update-";
}

std::expected<void, std::string> check_install_place(const std::filesystem::path& program) {
    const std::filesystem::path folder = program.parent_path();
    auto failed = [](const std::filesystem::path& path) {
        return std::unexpected(path.string() + ": " + files::os_error_text(errno));
    };
    struct stat file {
    }, place{};
    // lstat does not follow links, so a symbolic link is refused as not being a regular file. An
    // empty path fails here, and a bare file name fails at the folder, whose path is then empty.
    if (::lstat(program.c_str(), &file) != 0) return failed(program);
    if (!S_ISREG(file.st_mode)) return std::unexpected(program.string() + " is not a regular file");
    if (::lstat(folder.c_str(), &place) != 0) return failed(folder);
    if (!S_ISDIR(place.st_mode)) return std::unexpected(folder.string() + " is not a folder");
    // The folder counts as much as the file: whoever can write to it can rename another file over
    // the program. Mode 0755 passes, 0775 is refused for its group write bit.
    for (const auto& [path, info] : {std::pair{&program, &file}, std::pair{&folder, &place}}) {
        if (info->st_uid != ::geteuid()) return std::unexpected(path->string() + " belongs to another user");
        if ((info->st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return std::unexpected(path->string() + " can be written by other users");
    }
    // Catches what the mode bits don't show, such as a read-only mount. AT_EACCESS tests the
    // effective user, the one compared with the owner above.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) return failed(folder);
    return {};
}

namespace {

// The decompressed, checked program and the mode it is given: its owner's
// rights and no more, and only its owner may change it.
struct new_program {
    std::string content;
    std::string interpreter;
    mode_t mode = 0;
};

std::expected<new_program, std::string> unpack_program(const std::filesystem::path& program,
                                                       std::string_view package) {
    // The download limit bounds only the compressed size; this one bounds what it expands to.
    auto content = gunzip(package, max_program_bytes);
    if (!content) return std::unexpected(content.error());
    auto interpreter = check_executable(*content);
    if (!interpreter) return std::unexpected(interpreter.error());
    struct stat old {};
    if (::stat(program.c_str(), &old) != 0) return std::unexpected(files::os_error_text(errno));
    // The mode comes from the program being replaced, less set-id bits and write access for group
    // and others: 04775 becomes 0755.
    return new_program{std::move(*content), std::move(*interpreter),
                       static_cast<mode_t>(old.st_mode & 07777 & ~(S_ISUID | S_ISGID | S_IWGRP | S_IWOTH))};
}

}  // namespace

std::expected<void, std::string> install_program(const files::file_system& files, const library_check& libraries,
                                                 const std::filesystem::path& program, std::string_view package,
                                                 std::stop_token stop) {
    auto unpacked = unpack_program(program, package);
    if (!unpacked) return std::unexpected(unpacked.error());
    // The library check needs a file on disk to examine, so it is handed over as a callback that
    // receives the written path.
    return files::replace_file_exclusive(
        files, program, unpacked->content, install_temporary_prefix(program), unpacked->mode,
        [&](const std::filesystem::path& written) { return libraries.check(written, unpacked->interpreter, stop); });
}

// Unlike install_program, leaves the current program alone and returns the new file's path.
// Sharing the program's folder keeps a later rename within one file system. A stop request during
// the library check comes back as an error.
std::expected<std::filesystem::path, std::string> write_program_beside(const files::file_system& files,
                                                                       const library_check& libraries,
                                                                       const std::filesystem::path& program,
                                                                       std::string_view package,
                                                                       std::stop_token stop) {
    auto unpacked = unpack_program(program, package);
    if (!unpacked) return std::unexpected(unpacked.error());
    return files::write_new_file(
        files, program.parent_path(), unpacked->content, install_temporary_prefix(program), unpacked->mode,
        [&](const std::filesystem::path& written) { return libraries.check(written, unpacked->interpreter, stop); });
}

}  // namespace halvane::update

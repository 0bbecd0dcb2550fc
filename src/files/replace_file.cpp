#include "files/replace_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <random>
#include <system_error>

namespace halvane::files {
namespace {

// Writes every byte, carrying on after short writes and interruptions.
bool write_all(const file_system& files, int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = files.write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            // A write that makes no progress would loop for ever; treat it as
            // the device being full, which is the only way it happens.
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Flushes the folder so that a rename or unlink inside it survives a power cut.
// The content is already in place when this runs, so a failure here is not
// reported: the caller's write did take effect.
void flush_folder(const file_system& files, const std::filesystem::path& folder) {
    const int fd = files.open_folder(folder.empty() ? "." : folder.c_str());
    if (fd < 0) return;
    files.fsync(fd);
    files.close(fd);
}

// Writes, flushes and checks the open temporary file, then renames it over
// the target; on any failure the temporary file is removed.
std::expected<void, std::string> finish_replacing(const file_system& files, int fd, const std::filesystem::path& target,
                                                  std::string_view bytes, const std::filesystem::path& temporary,
                                                  const temporary_check& before_rename) {
    // The document must be on the disk before the rename makes it the target,
    // or a power cut could leave the target empty or half written.
    const bool written = write_all(files, fd, bytes) && files.fsync(fd) == 0;
    const int write_error = errno;
    const bool closed = files.close(fd) == 0;
    const int close_error = errno;
    if (!written || !closed) {
        // The half-written temporary file is of no use, and after a full disk
        // removing it gives the space back.
        files.unlink(temporary.c_str());
        return std::unexpected(os_error_text(written ? close_error : write_error));
    }
    if (before_rename) {
        if (auto checked = before_rename(temporary); !checked) {
            files.unlink(temporary.c_str());
            return checked;
        }
    }
    if (target.empty()) {
        // The new file itself is what was asked for.
        flush_folder(files, temporary.parent_path());
        return {};
    }
    if (files.rename(temporary.c_str(), target.c_str()) != 0) {
        const int rename_error = errno;
        files.unlink(temporary.c_str());
        return std::unexpected(os_error_text(rename_error));
    }
    flush_folder(files, target.parent_path());
    return {};
}

// The content of an open file for read_file_within.
std::expected<std::string, read_failure> read_open_file(const file_system& files, int fd, std::size_t max_bytes,
                                                        std::size_t spare_capacity) {
    // Only a regular file is read: opening a pipe put in a file's place would
    // otherwise wait for a writer for ever, holding up whoever waits for the reader.
    struct stat info {};
    if (files.fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(read_failure::unreadable);
    const auto size = static_cast<std::uintmax_t>(info.st_size > 0 ? info.st_size : 0);
    if (size > max_bytes) return std::unexpected(read_failure::too_large);
    // One byte past the bound is as much as is ever taken: it shows that the
    // file has grown beyond the bound since its size was read.
    const std::size_t most = max_bytes < std::numeric_limits<std::size_t>::max() ? max_bytes + 1 : max_bytes;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size) + spare_capacity);
    char buffer[65536];
    while (bytes.size() < most) {
        const ssize_t got = files.read(fd, buffer, std::min(sizeof buffer, most - bytes.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(read_failure::unreadable);
        if (got == 0) return bytes;
        const auto arrived = static_cast<std::size_t>(got);
        if (bytes.capacity() - bytes.size() < arrived + spare_capacity) {
            // A file that grew after its size was read: the room doubles as
            // usual, but never past what may still be taken.
            const std::size_t doubled = std::max(2 * bytes.capacity(), bytes.size() + arrived);
            bytes.reserve(std::min(doubled, most) + spare_capacity);
        }
        bytes.append(buffer, arrived);
    }
    return std::unexpected(read_failure::too_large);
}

}  // namespace

std::string os_error_text(int error) { return std::error_code(error, std::system_category()).message(); }

std::expected<std::string, read_failure> read_file_within(const file_system& files, const std::filesystem::path& path,
                                                          std::size_t max_bytes, std::size_t spare_capacity) {
    const int fd = files.open_for_reading(path.c_str());
    if (fd < 0) return std::unexpected(read_failure::unreadable);
    std::expected<std::string, read_failure> content = read_open_file(files, fd, max_bytes, spare_capacity);
    files.close(fd);
    return content;
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t spare_capacity) {
    auto content =
        read_file_within(system_file_system(), path, std::numeric_limits<std::size_t>::max(), spare_capacity);
    if (!content) return std::nullopt;
    return std::move(*content);
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    return temporary;
}

std::expected<void, std::string> replace_file(const file_system& files, const std::filesystem::path& target,
                                              std::string_view bytes, const std::filesystem::path& temporary,
                                              mode_t mode) {
    return replace_file(files, target, bytes, temporary, mode, {});
}

std::expected<void, std::string> replace_file(const file_system& files, const std::filesystem::path& target,
                                              std::string_view bytes, const std::filesystem::path& temporary,
                                              mode_t mode, const temporary_check& before_rename) {
    const int fd = files.open_for_writing(temporary.c_str(), mode);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    return finish_replacing(files, fd, target, bytes, temporary, before_rename);
}

namespace {

// A file made new under `prefix` and ten random letters or digits in
// `folder`, open for writing; a name that is taken makes another draw.
std::expected<std::pair<int, std::filesystem::path>, std::string> create_under_random_name(
    const file_system& files, const std::filesystem::path& folder, std::string_view prefix, mode_t mode) {
    static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    // As many tries as mkstemp makes: a name that is taken is someone
    // else's file or link, and another name is drawn.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 10; ++i) name += letters[pick(random)];
        std::filesystem::path made = folder / name;
        const int fd = files.create_new(made.c_str(), mode);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return std::unexpected(os_error_text(errno));
        return std::pair{fd, std::move(made)};
    }
    return std::unexpected(os_error_text(EEXIST));
}

}  // namespace

std::expected<void, std::string> replace_file_exclusive(const file_system& files, const std::filesystem::path& target,
                                                        std::string_view bytes, std::string_view prefix, mode_t mode,
                                                        const temporary_check& before_rename) {
    auto made = create_under_random_name(files, target.parent_path(), prefix, mode);
    if (!made) return std::unexpected(made.error());
    return finish_replacing(files, made->first, target, bytes, made->second, before_rename);
}

std::expected<std::filesystem::path, std::string> write_new_file(const file_system& files,
                                                                 const std::filesystem::path& folder,
                                                                 std::string_view bytes, std::string_view prefix,
                                                                 mode_t mode, const temporary_check& check) {
    auto made = create_under_random_name(files, folder, prefix, mode);
    if (!made) return std::unexpected(made.error());
    if (auto written = finish_replacing(files, made->first, {}, bytes, made->second, check); !written)
        return std::unexpected(written.error());
    return made->second;
}

void delete_file(const file_system& files, const std::filesystem::path& target) {
    if (files.unlink(target.c_str()) == 0) flush_folder(files, target.parent_path());
}

std::expected<void, std::string> replace_file(const file_system& files, const std::filesystem::path& target,
                                              std::string_view bytes, mode_t mode) {
    return replace_file(files, target, bytes, temporary_path_for(target), mode);
}

std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return std::unexpected(error.message());
    if (::mkdir(folder.c_str(), private_folder_mode) != 0 && errno != EEXIST)
        return std::unexpected(os_error_text(errno));
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::unexpected(os_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return std::unexpected(os_error_text(ENOTDIR));
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), info.st_mode & 07700) != 0)
        return std::unexpected(os_error_text(errno));
    return {};
}

}  // namespace halvane::files

// Files replaced whole, so that after a crash or a power cut each holds
// either its former or its new content in full.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "files/file_system.hpp"

namespace halvane::files {

// Files that hold people's data, and the folders that hold them, are the
// user's alone. A program file that the updater installs is 0755.
inline constexpr mode_t private_file_mode = 0600;
inline constexpr mode_t private_folder_mode = 0700;

// The operating system's own text for an errno value.
std::string os_error_text(int error);

// Why a bounded read gave no content.
enum class read_failure {
    unreadable,  // absent, not a regular file, or a read that failed
    too_large,   // longer than the bound
};

// The whole content of a regular file of at most `max_bytes` bytes, read
// through `files`. A longer file is refused by its size before anything is
// read, and one that grows while it is read is refused as soon as a byte past
// the bound arrives: the content held never exceeds `max_bytes` + 1 bytes.
// `spare_capacity` bytes beyond the content are allocated with it, for
// readers that may look past the end.
std::expected<std::string, read_failure> read_file_within(const file_system& files, const std::filesystem::path& path,
                                                          std::size_t max_bytes, std::size_t spare_capacity = 0);

// The whole content of a regular file, whatever its size, or nothing when it
// cannot be read for any reason: for the small files that only this program
// writes. Files that grow with use are read with read_file_within.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t spare_capacity = 0);

// The temporary file through which `target` is replaced: queue.json is written
// through queue.json.tmp.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Replaces `target` with `bytes`: write a temporary file beside it, flush it,
// rename it over the target and flush the folder. A failure gives the
// operating system's text, leaves the target untouched and removes the
// temporary file. Writers that may race on one target without a lock of
// their own pass a temporary path of their own. The new file has exactly the
// permission bits `mode`.
std::expected<void, std::string> replace_file(const file_system& files, const std::filesystem::path& target,
                                              std::string_view bytes, mode_t mode);
std::expected<void, std::string> replace_file(const file_system& files, const std::filesystem::path& target,
                                              std::string_view bytes, const std::filesystem::path& temporary,
                                              mode_t mode);
// The same, with a last look at the complete, flushed temporary file before
// it takes the target's place: a failure there leaves the target untouched.
using temporary_check = std::function<std::expected<void, std::string>(const std::filesystem::path& temporary)>;
std::expected<void, std::string> replace_file(const file_system& files, const std::filesystem::path& target,
                                              std::string_view bytes, const std::filesystem::path& temporary,
                                              mode_t mode, const temporary_check& before_rename);
// The same through a temporary file that is made new under a random name
// (`prefix` and ten letters or digits) beside the target: whatever stands in
// the folder already, a file or a link that someone has put there, is never
// opened, truncated or followed; a name that is taken makes another draw.
std::expected<void, std::string> replace_file_exclusive(const file_system& files, const std::filesystem::path& target,
                                                        std::string_view bytes, std::string_view prefix, mode_t mode,
                                                        const temporary_check& before_rename);

// The same file made new and written, flushed and checked, but left under
// its own name in `folder`, which is flushed too: the path it was given.
std::expected<std::filesystem::path, std::string> write_new_file(const file_system& files,
                                                                 const std::filesystem::path& folder,
                                                                 std::string_view bytes, std::string_view prefix,
                                                                 mode_t mode, const temporary_check& check);

// Makes sure that `folder` exists and that only its owner can enter it: it is
// created 0700 (its parents with the usual modes), and an existing folder
// that others may read or enter loses those bits. Other bits are left alone.
std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& folder);

// Removes a file and flushes its folder; whether that worked is of no
// interest to any caller.
void delete_file(const file_system& files, const std::filesystem::path& target);

}  // namespace halvane::files

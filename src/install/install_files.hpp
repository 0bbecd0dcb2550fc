// The few file operations that the install identity needs, behind one small
// interface so that tests can stand in a folder that refuses writes even when
// they run with the privileges to write anywhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::install {

class install_files {
public:
    virtual ~install_files() = default;

    // The file's whole content, or nothing when it cannot be opened or read.
    virtual std::optional<std::string> read_whole(const std::filesystem::path& file) = 0;

    // Creates the folder and any missing parents; failures are ignored because
    // the write that follows fails on its own and that failure is ignored too.
    virtual void create_folders(const std::filesystem::path& folder) = 0;

    // Replaces the file with the text: written to a temporary file beside it,
    // flushed to disk and renamed over it, so that a reader never sees half a
    // file. Returns whether the file now holds the text; on failure the old
    // file is untouched and no temporary file is left behind.
    virtual bool replace_whole(const std::filesystem::path& file, std::string_view text) = 0;
};

// The operating system's files.
install_files& system_install_files();

}  // namespace halvane::install

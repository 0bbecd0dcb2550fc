// A fresh folder under the system's temporary folder for one test, fuzz
// target or benchmark, removed with everything in it when it goes out of
// scope. Header-only, so that every test program can use it, with or without
// GTK and the test libraries.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::testing {

class temp_folder {
public:
    // The folder is named `prefix` and six random characters.
    explicit temp_folder(std::string_view prefix = "halvane-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder " + pattern);
        m_path = pattern;
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    ~temp_folder() {
        // The engine's processes may still be ending and removing their own
        // files in the folder while it goes, so what vanishes meanwhile counts
        // as removed, and whatever they made meanwhile is removed in a second
        // pass. Nothing here throws: that would end the test program.
        for (int pass = 0; pass < 3 && remove_tree(m_path); ++pass) {
        }
    }

    const std::filesystem::path& path() const { return m_path; }

private:
    // Removes `path` with everything below it, giving back the permissions a
    // test may have taken away on the way. True if something is still there.
    static bool remove_tree(const std::filesystem::path& path) {
        std::error_code failed;
        const auto status = std::filesystem::symlink_status(path, failed);
        if (failed || status.type() == std::filesystem::file_type::not_found) return false;
        if (status.type() == std::filesystem::file_type::directory) {
            std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                         failed);
            std::filesystem::directory_iterator entry(path, failed);
            for (; !failed && entry != std::filesystem::directory_iterator(); entry.increment(failed)) {
                remove_tree(entry->path());
            }
        }
        std::filesystem::remove(path, failed);
        return std::filesystem::exists(std::filesystem::symlink_status(path, failed));
    }

    std::filesystem::path m_path;
};

inline void write_file(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted, so that a test can see that nothing was left behind.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace halvane::testing

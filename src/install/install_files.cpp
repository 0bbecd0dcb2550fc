#include "install/install_files.hpp"

#include "files/replace_file.hpp"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace halvane::install {

namespace {

// A name beside the target that no other writer uses at the same moment:
// the process id tells processes apart and the counter tells threads apart.
// Two first launches racing each write whole files of their own.
std::filesystem::path temporary_path_for(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
    const auto name = "." + file.filename().string() + "." + std::to_string(::getpid()) + "." +
                      std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
    return file.parent_path() / name;
}

class system_files final : public install_files {
public:
    std::optional<std::string> read_whole(const std::filesystem::path& file) override {
        return files::read_file_bytes(file);
    }

    void create_folders(const std::filesystem::path& folder) override { (void)files::ensure_private_folder(folder); }

    bool replace_whole(const std::filesystem::path& file, std::string_view text) override {
        return files::replace_file(files::system_file_system(), file, text, temporary_path_for(file),
                                   files::private_file_mode)
            .has_value();
    }
};

}  // namespace

install_files& system_install_files() {
    static system_files files;
    return files;
}

}  // namespace halvane::install

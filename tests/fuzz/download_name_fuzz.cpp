// A download's name comes from the server (Content-Disposition) or the
// address, both outside the program's control. Whatever they say, the chosen
// path is one name directly inside the download folder, and never a file
// that was already there.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "app/download_names.hpp"
#include "fuzz_check.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;
using namespace halvane::app;
namespace shell = halvane::shell;

namespace {

// A download folder that already holds a few files, a dangling symbolic link
// and a folder, made once per process and removed when it ends.
const fs::path& download_folder() {
    static const halvane::testing::temp_folder kept("halvane-fuzz");
    static const fs::path folder = [] {
        const fs::path& made = kept.path();
        for (const char* name : {"download", "report.pdf", "report (1).pdf", "a b", ".hidden"}) {
            std::FILE* file = std::fopen((made / name).c_str(), "w");
            if (!file) std::abort();
            std::fputs("already here", file);
            std::fclose(file);
        }
        fs::create_symlink("/nonexistent/target", made / "link");
        fs::create_directory(made / "sub");
        return made;
    }();
    return folder;
}

std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The proposed path and the address, separated by the first newline.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\n');
    shell::download_request request;
    request.proposed_path = std::string(input.substr(0, split));
    request.url = split == std::string_view::npos ? std::string() : std::string(input.substr(split + 1));

    const fs::path& folder = download_folder();
    const std::set<std::string> before = entries(folder);
    const auto chosen = choose_download_destination(folder, request);
    FUZZ_CHECK(chosen.has_value());

    const fs::path path = chosen->path;
    const std::string name = path.filename().string();
    FUZZ_CHECK(path.parent_path() == folder);
    FUZZ_CHECK(!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos);
    FUZZ_CHECK(!before.contains(name));

    if (chosen->allow_overwrite) {
        // The reservation is an empty regular file that the download may
        // replace, and a failed download takes it away again.
        struct stat info {};
        FUZZ_CHECK(::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0);
        FUZZ_CHECK(chosen->on_finished);
        chosen->on_finished(chosen->path, false);
    }
    FUZZ_CHECK(entries(folder) == before);
    return 0;
}

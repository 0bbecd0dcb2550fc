#include "app/download_names.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/url.hpp"

namespace halvane::app {

namespace {

// Beyond the usual 999 numbered names the numbering simply goes on, so an
// existing file is never overwritten; this bound only keeps a folder that
// refuses every name from looping for ever.
constexpr unsigned long last_number = 1'000'000;

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            code = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            code = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = (code << 6) | (next & 0x3f);
        }
        // Over-long forms, surrogates and code points past U+10FFFF.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10ffff ||
            (code >= 0xd800 && code <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The longest start of `text` of at most `bytes` bytes that ends between two
// UTF-8 characters.
std::string_view cut_at_character(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return text.substr(0, end);
}

// The longest file name that the folder's file system takes, in bytes.
std::size_t longest_name_in(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// A candidate name is usable when it names a file inside the folder.
bool is_usable_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string_view::npos;
}

std::string_view after_last_slash(std::string_view text) {
    const auto slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// The file that holds a name for a download, told apart from any file that
// later takes the same path.
struct placeholder_identity {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
};

bool same_file(const struct stat& info, const placeholder_identity& id) {
    return info.st_dev == id.device && info.st_ino == id.inode && info.st_ctim.tv_sec == id.changed.tv_sec &&
           info.st_ctim.tv_nsec == id.changed.tv_nsec;
}

// A download that failed or was cancelled gives its name back: the empty file
// that held it goes, unless the web view has already removed it and the path
// now holds somebody else's file.
void discard_placeholder(const std::string& path, const placeholder_identity& id) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    if (S_ISREG(info.st_mode) && info.st_size == 0 && same_file(info, id)) ::unlink(path.c_str());
}

// The path reserved for this download, or nullopt when a file of that name
// is already there.
std::optional<shell::download_destination> try_reserve(const std::filesystem::path& path) {
    // O_EXCL also refuses a symbolic link, dangling or not, so the download
    // never writes through one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        struct stat info {};
        const bool known = ::fstat(fd, &info) == 0;
        ::close(fd);
        shell::download_destination reserved{path.string(), true, {}};
        if (known) {
            const placeholder_identity id{info.st_dev, info.st_ino, info.st_ctim};
            reserved.on_finished = [id](const std::string& saved_to, bool succeeded) {
                if (!succeeded) discard_placeholder(saved_to, id);
            };
        }
        return reserved;
    }
    if (errno == EEXIST) return std::nullopt;
    // Not taken, yet not creatable either: the web view meets the same error
    // and reports it; it still never overwrites.
    return shell::download_destination{path.string(), false, {}};
}

}  // namespace

std::string download_file_name(std::string_view proposed_path, std::string_view download_url) {
    if (const auto name = after_last_slash(proposed_path); is_usable_name(name) && is_valid_utf8(name)) {
        return without_leading_dot(name);
    }
    if (const auto address = parse_url(download_url); address && address->path.starts_with('/')) {
        if (const auto segment = after_last_slash(address->path); is_usable_name(segment)) {
            return without_leading_dot(segment);
        }
    }
    return std::string{fallback_download_name};
}

std::string without_leading_dot(std::string_view name) {
    std::string out{name};
    if (out.starts_with('.')) out.front() = '_';
    return out;
}

std::string numbered_name(std::string_view name, unsigned long number) {
    return fitted_name(name, number, std::string::npos);
}

std::string fitted_name(std::string_view name, unsigned long number, std::size_t limit) {
    std::string_view stem = name;
    std::optional<std::string_view> extension;
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot + 1);
    }
    if (number != 0) {
        if (!is_valid_utf8(stem)) stem = fallback_download_name;
        if (extension && !is_valid_utf8(*extension)) extension.reset();
    }
    const std::string marker = number == 0 ? std::string{} : " (" + std::to_string(number) + ")";
    const auto assemble = [&](std::string_view front, std::optional<std::string_view> back) {
        std::string out = std::string{front} + marker;
        if (back) out.append(".").append(*back);
        return out;
    };
    std::string whole = assemble(stem, extension);
    if (whole.size() <= limit) return whole;

    // Too long for the folder: the stem is shortened so that it, the number
    // and the extension fit. An extension that leaves no room for even one
    // character of the stem is given up, and the name is shortened whole.
    constexpr std::size_t widest_character = 4;
    std::string front{stem};
    if (extension && marker.size() + 1 + extension->size() + widest_character > limit) {
        front.append(".").append(*extension);
        extension.reset();
    }
    const std::size_t tail = marker.size() + (extension ? extension->size() + 1 : 0);
    const std::size_t room = limit > tail ? limit - tail : 0;
    return assemble(cut_at_character(front, room), extension);
}

shell::download_destination reserve_download_path(const std::filesystem::path& folder, std::string_view name,
                                                  std::size_t partial_suffix_bytes) {
    // Only the last component counts, so no name can lead out of the folder.
    if (name = after_last_slash(name); !is_usable_name(name)) name = fallback_download_name;
    const std::string visible = without_leading_dot(name);
    name = visible;
    const std::size_t longest = longest_name_in(folder);
    const std::size_t limit = longest > partial_suffix_bytes ? longest - partial_suffix_bytes : 1;
    const auto plain = folder / fitted_name(name, 0, limit);
    if (auto reserved = try_reserve(plain)) return *reserved;
    for (unsigned long number = 1; number <= last_number; ++number) {
        if (auto reserved = try_reserve(folder / fitted_name(name, number, limit))) return *reserved;
    }
    // Every name is taken: the web view then fails the download rather than
    // replace a file that is already there.
    return {plain.string(), false, {}};
}

std::optional<shell::download_destination> choose_download_destination(
    const std::expected<std::filesystem::path, std::string>& download_folder, const shell::download_request& request) {
    if (!download_folder) return std::nullopt;
    return reserve_download_path(*download_folder, download_file_name(request.proposed_path, request.url),
                                 request.partial_suffix_bytes);
}

}  // namespace halvane::app

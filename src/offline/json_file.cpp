#include "offline/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace halvane::offline {
namespace {

std::string os_error_text(int error) {
    return std::error_code(error, std::system_category()).message();
}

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

// Bytes that the parser would misread: it skips a UTF-8 byte order mark
// silently, and it stops at a NUL byte as if the input ended there, which
// would let a file with a zero-filled tail, as a crash can leave one, pass for
// a whole document. The files are plain JSON, and no JSON text holds a NUL.
bool has_foreign_bytes(std::string_view bytes) {
    return bytes.starts_with("\xEF\xBB\xBF") || bytes.find('\0') != std::string_view::npos;
}

class outline_builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    outline_builder(document_outline& outline, std::string_view wanted_key)
        : m_outline(outline), m_wanted_key(wanted_key) {}

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool string(string_t& value) override { return scalar(value); }
    bool binary(binary_t&) override { return false; }
    bool key(string_t& name) override {
        m_at_wanted_key = m_depth == 1 && !m_wanted_key.empty() && name == m_wanted_key;
        return true;
    }
    bool start_object(std::size_t) override { return open(nlohmann::json::value_t::object); }
    bool start_array(std::size_t) override { return open(nlohmann::json::value_t::array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Called for every value before it is taken in: counts the elements of a
    // top-level array and notes what the wanted key holds.
    void arrive(bool structured) {
        if (m_depth == 1 && m_outline.root_type == nlohmann::json::value_t::array) {
            ++m_outline.array_elements;
        }
        if (m_depth == 1 && m_at_wanted_key) {
            m_outline.wanted_is_structured = structured;
            if (structured) m_outline.wanted_scalar.reset();
        }
    }
    template <class Value>
    bool scalar(Value&& value) {
        if (m_depth == 0) m_outline.root_type = nlohmann::json(value).type();
        arrive(false);
        if (m_depth == 1 && m_at_wanted_key) m_outline.wanted_scalar = nlohmann::json(std::forward<Value>(value));
        m_at_wanted_key = false;
        return true;
    }
    bool open(nlohmann::json::value_t type) {
        if (m_depth == 0) m_outline.root_type = type;
        arrive(true);
        m_at_wanted_key = false;
        ++m_depth;
        return true;
    }
    bool close() {
        --m_depth;
        return true;
    }

    document_outline& m_outline;
    std::string_view m_wanted_key;
    std::size_t m_depth = 0;
    bool m_at_wanted_key = false;
};

}  // namespace

nlohmann::json field_or_null(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nlohmann::json(nullptr) : *found;
}

std::optional<document_outline> outline_json_document(std::string_view bytes,
                                                      std::string_view wanted_key) {
    if (has_foreign_bytes(bytes)) return std::nullopt;
    document_outline outline;
    outline_builder builder(outline, wanted_key);
    if (!nlohmann::json::sax_parse(bytes, &builder)) return std::nullopt;
    return outline;
}

std::optional<nlohmann::json> parse_json_document(std::string_view bytes) {
    if (has_foreign_bytes(bytes)) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    // Only a regular file is read: opening a pipe put in a file's place would
    // otherwise wait for a writer for ever, with the offline lock held.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

std::string serialise_json(const nlohmann::json& value) {
    // nlohmann::json keeps object keys in a std::map, so dump() already gives
    // them in ascending byte order; no indent means no spaces or line breaks.
    return value.dump();
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
    std::filesystem::path temporary = target;
    temporary.replace_extension("json.tmp");
    return temporary;
}

std::expected<void, std::string> replace_file(const file_system& files,
                                              const std::filesystem::path& target,
                                              std::string_view bytes) {
    const std::filesystem::path temporary = temporary_path_for(target);
    const int fd = files.open_for_writing(temporary.c_str());
    if (fd < 0) return std::unexpected(os_error_text(errno));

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
    if (files.rename(temporary.c_str(), target.c_str()) != 0) {
        const int rename_error = errno;
        files.unlink(temporary.c_str());
        return std::unexpected(os_error_text(rename_error));
    }
    flush_folder(files, target.parent_path());
    return {};
}

void delete_file(const file_system& files, const std::filesystem::path& target) {
    if (files.unlink(target.c_str()) == 0) flush_folder(files, target.parent_path());
}

}  // namespace halvane::offline

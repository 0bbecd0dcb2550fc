/*
 * Builds sample passes and check-ins, reads and writes the offline files directly, and makes
 * chosen file system calls fail. The fixture helpers run the real commands under the fixture's own
 * lock and settable clock, while the raw helpers bypass the commands, so a test can plant damaged
 * bytes or check what was stored. The failing file system forwards to the real one until the
 * chosen fault, then reports -1 with the chosen errno.
 */
#include "offline_test_support.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <utility>

#include "offline/commands.hpp"

namespace halvane::offline::testing {

std::optional<std::string> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Whole blocks at a time: the bound tests read files of tens of megabytes.
    std::ostringstream bytes;
    // Streaming an empty buffer would set failbit on the target, so an empty file skips it and
    // gives an empty string; nullopt means the file could not be opened.
    if (in.peek() != std::ifstream::traits_type::eof()) bytes << in.rdbuf();
    return std::move(bytes).str();
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

json make_pass(std::string_view expires_at) {
    return json{{"business_id", "biz_1"}, {"expires_at", expires_at}, {"sig", "c2lnbmF0dXJl"}};
}

json make_checkin(std::string_view id) {
    return json{{"id", id},
                {"type", "checkin"},
                {"member_id", "p_1"},
                {"event", {{"event_type", "Sunday Service"}, {"event_date", "2030-01-06"}}},
                {"label", "Anna Berg"}};
}

void offline_fixture::put(std::string_view name, std::string_view bytes) {
    std::filesystem::create_directories(offline_path());
    write_bytes(offline_path(name), bytes);
}

std::map<std::string, std::string> offline_fixture::offline_files() const {
    std::map<std::string, std::string> found;
    for (const auto& file : std::filesystem::directory_iterator(offline_path())) {
        // The placeholder keeps an unreadable file's name in the map, so comparisons still see it.
        found[file.path().filename()] = read_bytes(file.path()).value_or("(unreadable)");
    }
    return found;
}

void offline_fixture::save_pass(const json& pass, const json& snapshot) {
    const reply saved = offline_save_pass(context(), app_data(), pass, snapshot);
    // ASSERT_TRUE returns from this helper only; the calling test continues after the recorded
    // failure.
    ASSERT_TRUE(saved.has_value()) << saved.error();
}

reply offline_fixture::add(const json& entry) { return offline_add(context(), app_data(), entry); }

json offline_fixture::queue() {
    const reply listed = offline_queue(context(), app_data());
    // A failed reply becomes a string, which equals no expected array.
    return listed.value_or(json("queue failed"));
}

bool failing_file_system::fails(fault call) const {
    if (call != m_where) return false;
    errno = m_error;
    return true;
}

int failing_file_system::open_for_writing(const char* path, mode_t mode) const {
    return fails(fault::open) ? -1 : files::posix_file_system::open_for_writing(path, mode);
}

ssize_t failing_file_system::write(int fd, const void* data, std::size_t size) const {
    if (fails(fault::write)) return -1;
    // With 10 bytes, the first call writes 6 and the second fails. The count spans the object's
    // lifetime, across files.
    if (m_where == fault::short_write_then_full) {
        // The first write gets half its bytes onto the disk, the next finds it full.
        if (m_writes++ == 0) return files::posix_file_system::write(fd, data, size / 2 + 1);
        errno = m_error;
        return -1;
    }
    return files::posix_file_system::write(fd, data, size);
}

int failing_file_system::fsync(int fd) const { return fails(fault::fsync) ? -1 : files::posix_file_system::fsync(fd); }

int failing_file_system::close(int fd) const {
    if (m_where == fault::close) {
        // Really closes first so that no descriptor leaks; errno is set afterwards because the
        // real close may change it.
        files::posix_file_system::close(fd);
        errno = m_error;
        return -1;
    }
    return files::posix_file_system::close(fd);
}

int failing_file_system::rename(const char* from, const char* to) const {
    return fails(fault::rename) ? -1 : files::posix_file_system::rename(from, to);
}

}  // namespace halvane::offline::testing

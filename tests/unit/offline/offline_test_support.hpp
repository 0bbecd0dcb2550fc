// Shared helpers for the offline tests: a private application data folder, a
// clock the test sets, raw access to the offline files, and file systems that
// fail on purpose.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "offline/command_context.hpp"
#include "files/file_system.hpp"
#include "files/replace_file.hpp"
#include "offline/offline_lock.hpp"
#include "temp_folder.hpp"

namespace halvane::offline::testing {

using json = nlohmann::json;

std::optional<std::string> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// 2030-01-01T00:00:00Z, a time well inside any pass the tests save.
inline constexpr std::int64_t year_2030 = 1893456000;

// A complete pass expiring at the given text.
json make_pass(std::string_view expires_at = "2031-01-01T00:00:00Z");

// A check-in entry as the offline page makes it.
json make_checkin(std::string_view id);

// An application data folder with its own lock and clock, so that tests do
// not share the process-wide lock.
class offline_fixture : public ::testing::Test {
protected:
    halvane::testing::temp_folder m_app_data{"halvane-offline"};
    offline_lock m_lock;
    std::int64_t m_now = year_2030;

    command_context context(const files::file_system& files = files::system_file_system()) {
        return command_context{m_lock, files, [this] { return m_now; }};
    }
    const std::filesystem::path& app_data() const { return m_app_data.path(); }
    std::filesystem::path offline_path(std::string_view name = {}) const {
        return name.empty() ? m_app_data.path() / "offline" : m_app_data.path() / "offline" / name;
    }
    // Puts raw bytes into an offline file, creating the folder.
    void put(std::string_view name, std::string_view bytes);
    std::optional<std::string> get(std::string_view name) const { return read_bytes(offline_path(name)); }
    // Every file in the offline folder by name, with its bytes.
    std::map<std::string, std::string> offline_files() const;
    // Saves a pass through the command; fails the test if that fails.
    void save_pass(const json& pass = make_pass(), const json& snapshot = json::object());
    // Adds an entry through the command and returns the reply.
    reply add(const json& entry);
    json queue();
};

// Which call of the file system to break.
enum class fault { open, write, short_write_then_full, fsync, close, rename };

// The real file system with one call failing with a chosen errno.
class failing_file_system : public files::posix_file_system {
public:
    failing_file_system(fault where, int error) : m_where(where), m_error(error) {}

    int open_for_writing(const char* path, mode_t mode) const override;
    ssize_t write(int fd, const void* data, std::size_t size) const override;
    int fsync(int fd) const override;
    int close(int fd) const override;
    int rename(const char* from, const char* to) const override;

private:
    bool fails(fault call) const;
    fault m_where;
    int m_error;
    mutable std::atomic<int> m_writes{0};
};

// The real file system that throws from write, standing for a command that
// fails unexpectedly half way.
class throwing_file_system : public files::posix_file_system {
public:
    ssize_t write(int, const void*, std::size_t) const override { throw std::runtime_error("disk driver exploded"); }
};

}  // namespace halvane::offline::testing

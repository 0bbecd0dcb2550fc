// A killed process leaves the page cache intact, so the crash test cannot see
// a missing flush; a power cut would. Every offline command is therefore
// watched through the file seam: each new file must reach the disk before
// the rename that makes it the real one, and its folder after that rename
// (or after a deletion) before the command answers.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "offline/commands.hpp"
#include "offline_test_support.hpp"

namespace halvane::offline::testing {
namespace {

// The real file system, noting every call that matters to a power cut.
class recording_file_system : public files::posix_file_system {
public:
    struct call {
        std::string what;  // "write", "fsync", "rename", "unlink", "open-folder"
        std::string path;  // the file or folder concerned (for rename, the target)
    };

    int open_for_writing(const char* path, mode_t mode) const override {
        const int fd = files::posix_file_system::open_for_writing(path, mode);
        if (fd >= 0) remember(fd, path);
        return fd;
    }
    ssize_t write(int fd, const void* data, std::size_t size) const override {
        note("write", path_of(fd));
        return files::posix_file_system::write(fd, data, size);
    }
    int fsync(int fd) const override {
        const int result = files::posix_file_system::fsync(fd);
        if (result == 0) note("fsync", path_of(fd));
        return result;
    }
    int rename(const char* from, const char* to) const override {
        const int result = files::posix_file_system::rename(from, to);
        if (result == 0) note("rename", std::string(from) + " -> " + to);
        return result;
    }
    int unlink(const char* path) const override {
        const int result = files::posix_file_system::unlink(path);
        if (result == 0) note("unlink", path);
        return result;
    }
    int open_folder(const char* path) const override {
        const int fd = files::posix_file_system::open_folder(path);
        if (fd >= 0) remember(fd, path);
        return fd;
    }

    std::vector<call> calls() const {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }

private:
    void remember(int fd, const std::string& path) const {
        std::lock_guard guard(m_mutex);
        m_paths[fd] = path;
    }
    std::string path_of(int fd) const {
        std::lock_guard guard(m_mutex);
        return m_paths.at(fd);
    }
    void note(std::string what, std::string path) const {
        std::lock_guard guard(m_mutex);
        m_calls.push_back({std::move(what), std::move(path)});
    }

    mutable std::mutex m_mutex;
    mutable std::map<int, std::string> m_paths;
    mutable std::vector<call> m_calls;
};

class offline_flush_order : public offline_fixture {};

TEST_F(offline_flush_order, every_file_is_flushed_before_its_rename_and_its_folder_after) {
    recording_file_system files;
    const command_context watched = context(files);
    ASSERT_TRUE(offline_save_pass(watched, app_data(), make_pass(), json{{"generated_at", "2030-01-01T00:00:00Z"}}));
    ASSERT_TRUE(offline_add(watched, app_data(), make_checkin("a")));
    m_now += 60;  // the clock guard writes clock.json again
    ASSERT_TRUE(offline_add(watched, app_data(), make_checkin("b")));
    ASSERT_TRUE(offline_remove(watched, app_data(), {"a"}));
    ASSERT_TRUE(offline_clear_pass(watched, app_data()));

    const std::vector<recording_file_system::call> calls = files.calls();
    const std::string folder = offline_path().string();
    std::set<std::string> renamed_or_deleted;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& c = calls[i];
        if (c.what != "rename" && c.what != "unlink") continue;
        const std::string target =
            c.path.substr(c.path.rfind(" -> ") == std::string::npos ? 0 : c.path.rfind(" -> ") + 4);
        SCOPED_TRACE(c.what + " " + c.path);
        renamed_or_deleted.insert(std::filesystem::path(target).filename().string());
        if (c.what == "rename") {
            // The temporary file was flushed after its last write.
            const std::string temporary = c.path.substr(0, c.path.find(" -> "));
            std::size_t last_write = 0, last_fsync = 0;
            for (std::size_t j = 0; j < i; ++j) {
                if (calls[j].path != temporary) continue;
                if (calls[j].what == "write") last_write = j + 1;
                if (calls[j].what == "fsync") last_fsync = j + 1;
            }
            EXPECT_GT(last_write, 0u);
            EXPECT_GT(last_fsync, last_write);
        }
        // The folder is flushed next, before any other file is written.
        bool folder_flushed = false;
        for (std::size_t j = i + 1; j < calls.size() && calls[j].what != "write" && !folder_flushed; ++j) {
            folder_flushed = calls[j].what == "fsync" && calls[j].path == folder;
        }
        EXPECT_TRUE(folder_flushed);
    }
    // Every file of the offline folder was replaced or deleted on the way.
    EXPECT_EQ(renamed_or_deleted, (std::set<std::string>{"clock.json", "pass.json", "queue.json", "snapshot.json"}));
}

}  // namespace
}  // namespace halvane::offline::testing

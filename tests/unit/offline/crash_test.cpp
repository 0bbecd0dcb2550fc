#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "offline/commands.hpp"
#include "offline/json_file.hpp"
#include "offline_test_support.hpp"

extern char** environ;

namespace halvane::offline::testing {
namespace {

// A child that adds entries, reporting each id once its add has succeeded.
class adding_child {
public:
    adding_child(const std::filesystem::path& app_data, const std::string& prefix) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string program = OFFLINE_CRASH_CHILD, folder = app_data.string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()),
                        const_cast<char*>(prefix.c_str()), nullptr};
        const int spawned = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_output = fds[0];
        if (spawned != 0) throw std::runtime_error("cannot start " + program);
    }
    ~adding_child() {
        if (m_pid > 0) kill_now();
        ::close(m_output);
    }

    // Reads reported ids until at least `count` have come or the deadline passes.
    bool wait_for_reports(std::size_t count, std::chrono::steady_clock::time_point deadline) {
        while (m_reported.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd readable{m_output, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(left.count())) > 0 && !read_reports()) return false;
        }
        return true;
    }

    // Kills the child without warning and collects every id it reported.
    std::set<std::string> kill_now() {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        while (read_reports()) {
        }
        return m_reported;
    }

private:
    // Takes what the pipe holds; false at its end.
    bool read_reports() {
        char buffer[4096];
        const ssize_t got = ::read(m_output, buffer, sizeof buffer);
        if (got <= 0) return false;
        m_pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
            m_reported.insert(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_pending;
    std::set<std::string> m_reported;
};

TEST(offline_crash_safety, killed_writer_always_leaves_every_reported_entry) {
    temporary_folder app_data;
    ASSERT_TRUE(offline_save_pass(app_data.path(), make_pass("2999-01-01T00:00:00Z"), nullptr));
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    std::set<std::string> confirmed;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        adding_child child(app_data.path(), "r" + std::to_string(round));
        const std::size_t reports = std::uniform_int_distribution<std::size_t>(1, 12)(random);
        ASSERT_TRUE(child.wait_for_reports(reports, std::chrono::steady_clock::now() + std::chrono::seconds(30)));
        // Let the child run on into the middle of some later add, at a moment
        // chosen at random, before it is killed.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
        const std::set<std::string> reported = child.kill_now();
        confirmed.insert(reported.begin(), reported.end());

        const std::optional<std::string> bytes = read_bytes(app_data.path() / "offline" / "queue.json");
        ASSERT_TRUE(bytes.has_value());
        const std::optional<json> stored = parse_json_document(*bytes);
        ASSERT_TRUE(stored && stored->is_array()) << *bytes;
        std::multiset<std::string> ids;
        for (const json& entry : *stored) ids.insert(entry.at("id").get<std::string>());
        for (const std::string& id : confirmed) EXPECT_EQ(ids.count(id), 1u) << id;
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    }
}

}  // namespace
}  // namespace halvane::offline::testing

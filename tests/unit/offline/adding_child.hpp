// A child process that adds check-in entries (crash_child.cpp) until it is
// killed, reporting each id on a pipe once its add has succeeded. Shared by
// the crash-safety test and the crash trials in bench/crash.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "files/replace_file.hpp"
#include "offline/json_file.hpp"

extern char** environ;

namespace halvane::offline::testing {

class adding_child {
public:
    // Starts `program` adding entries with ids that begin with `prefix`, from
    // `threads` threads at once.
    adding_child(const std::string& program, const std::filesystem::path& app_data, const std::string& prefix,
                 int threads = 1) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string folder = app_data.string(), thread_count = std::to_string(threads);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()),
                        const_cast<char*>(prefix.c_str()), const_cast<char*>(thread_count.c_str()), nullptr};
        const int spawned = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_output = fds[0];
        if (spawned != 0) {
            m_pid = -1;
            throw std::runtime_error("cannot start " + program);
        }
    }
    ~adding_child() {
        if (m_pid > 0) kill_now();
        ::close(m_output);
    }
    adding_child(const adding_child&) = delete;
    adding_child& operator=(const adding_child&) = delete;

    // Reads reported ids until at least `count` have come or the deadline passes.
    bool wait_for_reports(std::size_t count, std::chrono::steady_clock::time_point deadline) {
        while (m_reported.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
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
        while (read_reports()) {}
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

// What is wrong with queue.json after a writer was killed: nothing when it
// parses as an array that holds every confirmed id exactly once and no id
// twice; otherwise a description.
inline std::optional<std::string> queue_problem(const std::filesystem::path& app_data,
                                                const std::set<std::string>& confirmed) {
    const std::optional<std::string> bytes = files::read_file_bytes(app_data / "offline" / "queue.json");
    if (!bytes) return "queue.json cannot be read";
    const std::optional<nlohmann::json> stored = parse_json_document(*bytes);
    if (!stored || !stored->is_array()) return "queue.json holds no array: " + bytes->substr(0, 200);
    std::multiset<std::string> ids;
    for (const nlohmann::json& entry : *stored) {
        const auto id = entry.is_object() ? entry.find("id") : entry.end();
        if (!entry.is_object() || id == entry.end() || !id->is_string())
            return "an entry without an id: " + entry.dump();
        ids.insert(id->get<std::string>());
    }
    for (const std::string& id : confirmed) {
        if (ids.count(id) != 1) return "confirmed id " + id + " is stored " + std::to_string(ids.count(id)) + " times";
    }
    if (std::set<std::string>(ids.begin(), ids.end()).size() != ids.size()) return "an id is stored twice";
    return std::nullopt;
}

}  // namespace halvane::offline::testing

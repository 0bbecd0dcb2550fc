#include "update/handover.hpp"

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "files/replace_file.hpp"
#include "update/updater.hpp"

namespace halvane::update {

namespace {

// Small files that only this program writes.
std::optional<nlohmann::json> read_object(const std::filesystem::path& path) {
    auto bytes = files::read_file_within(files::system_file_system(), path, 4096);
    if (!bytes) return std::nullopt;
    auto value = nlohmann::json::parse(*bytes, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

std::string text_of(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Whether the new version, process `pid`, has reported.
bool reported(const std::filesystem::path& record, pid_t pid, std::string_view version) {
    auto report = read_object(record);
    if (!report) return false;
    auto said = report->find("pid");
    return said != report->end() && said->is_number_integer() && said->get<long long>() == pid &&
           text_of(*report, "version") == version;
}

// The parent of every process, from /proc.
std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid …": the name may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2)
            found[static_cast<pid_t>(std::stoi(name))] = parent;
    }
    return found;
}

bool has_descendants(pid_t root) {
    for (const auto& [pid, parent] : parents())
        if (parent == root) return true;
    return false;
}

void flush_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Starts `program` as the leader of a process group of its own, with the
// standard streams of this process and nothing else open.
pid_t start_group(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after fork in a process with threads.
        ::setpgid(0, 0);
        ::close_range(3, ~0U, 0);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (child > 0) ::setpgid(child, child);  // whichever of the two comes first
    return child;
}

// The old process's hold on a trial (handover.hpp): the record, locked for
// as long as this process runs the trial. The kernel lets go of the lock
// however the process ends.
class trial_hold {
public:
    trial_hold(std::filesystem::path record, const std::filesystem::path& side_file,
               const std::function<void(const std::string&)>& log)
        : m_record(std::move(record)) {
        m_fd = ::open(m_record.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, files::private_file_mode);
        const std::string text = nlohmann::json{{"side_file", side_file.filename().string()}}.dump();
        if (m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 || ::ftruncate(m_fd, 0) != 0 ||
            ::write(m_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            if (log) log("[update] cannot hold the trial record: " + files::os_error_text(errno));
            release();
        }
    }
    ~trial_hold() { release(); }
    trial_hold(const trial_hold&) = delete;
    trial_hold& operator=(const trial_hold&) = delete;

private:
    void release() {
        if (m_fd < 0) return;
        // Removed while still held: nobody takes a lock on it for this trial again.
        ::unlink(m_record.c_str());
        ::close(m_fd);
        m_fd = -1;
    }
    std::filesystem::path m_record;
    int m_fd = -1;
};

}  // namespace

std::optional<std::filesystem::path> program_of_side_file(const std::filesystem::path& file) {
    // ".<program's name>.update-<random letters>"
    const std::string name = file.filename();
    const auto tail = name.rfind(".update-");
    if (!name.starts_with('.') || tail == std::string::npos || tail < 2) return std::nullopt;
    auto program = file.parent_path() / name.substr(1, tail - 1);
    if (!is_side_file_of(program, file)) return std::nullopt;
    return program;
}

placement place_left_trial(const std::filesystem::path& running, const std::filesystem::path& data_folder,
                           std::string_view version) {
    const auto program = program_of_side_file(running);
    if (!program) return placement::settled;
    if (!reported(data_folder / started_record_name, ::getpid(), version)) return placement::look_again;
    const auto record = data_folder / trial_record_name;
    // No record of this side file's trial: its old process is not one that
    // waits on it, and leaves it to the next start.
    auto held = read_object(record);
    if (!held || text_of(*held, "side_file") != running.filename().string()) return placement::settled;
    const int fd = ::open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return placement::settled;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held_by_old = errno == EWOULDBLOCK;
        ::close(fd);
        return held_by_old ? placement::look_again : placement::settled;
    }
    // The old process has ended. If it renamed this program before it did,
    // the side file is gone and the rename below fails.
    placement outcome = placement::settled;
    if (::rename(running.c_str(), program->c_str()) == 0) {
        flush_folder(program->parent_path());
        outcome = placement::placed_itself;
    }
    ::unlink(record.c_str());
    ::close(fd);
    return outcome;
}

void report_started(const std::filesystem::path& data_folder, std::string_view version) {
    nlohmann::json report{{"pid", static_cast<long long>(::getpid())}, {"version", std::string(version)}};
    if (auto written = files::replace_file(files::system_file_system(), data_folder / started_record_name,
                                           report.dump(), files::private_file_mode);
        !written)
        std::fprintf(stderr, "[update] cannot report the start: %s\n", written.error().c_str());
}

bool is_side_file_of(const std::filesystem::path& program, const std::filesystem::path& file) {
    return file.parent_path() == program.parent_path() &&
           file.filename().string().starts_with(install_temporary_prefix(program));
}

void remove_side_files(const std::filesystem::path& program, const std::filesystem::path& running) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(program.parent_path(), error)) {
        const auto& path = entry.path();
        // unlink removes a link itself, never what it points to.
        if (path != running && is_side_file_of(program, path)) files::delete_file(files::system_file_system(), path);
    }
}

std::optional<refused_release> read_refused(const std::filesystem::path& record) {
    auto object = read_object(record);
    if (!object) return std::nullopt;
    refused_release refused{text_of(*object, "version"), text_of(*object, "put_back"), false};
    if (auto told = object->find("told"); told != object->end() && told->is_boolean()) refused.told = told->get<bool>();
    if (refused.version.empty()) return std::nullopt;
    return refused;
}

std::optional<std::string> write_refused(const std::filesystem::path& record, const refused_release& refused) {
    nlohmann::json object{{"version", refused.version}, {"put_back", refused.put_back}, {"told", refused.told}};
    auto written =
        files::replace_file(files::system_file_system(), record, object.dump(), files::private_file_mode);
    if (!written) return written.error();
    return std::nullopt;
}

std::string not_started_message(const refused_release& refused) {
    return "Halvane " + refused.version + " could not start on this computer, so " + refused.put_back +
           " was put back.";
}

bool child_processes_left() {
    // Children that have ended are reaped, whoever started them.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
    return has_descendants(::getpid());
}

trial_outcome run_trial(const trial& offered, const std::vector<std::string>& arguments,
                        const std::filesystem::path& data_folder, std::string_view running_version,
                        const handover_seams& seams, const std::function<void(const std::string&)>& log) {
    auto step = [&](std::string_view name, pid_t pid) {
        if (seams.at_step) seams.at_step(name, pid);
    };
    const auto record = data_folder / started_record_name;
    files::delete_file(files::system_file_system(), record);
    step("engines gone", 0);

    // Held until this process ends: a new version whose old process was
    // ended before it renamed it takes the program's place itself.
    trial_hold hold(data_folder / trial_record_name, offered.side_file, log);
    const pid_t child = start_group(offered.side_file, arguments);
    bool started = false;
    if (child > 0) {
        step("new version started", child);
        const auto deadline = std::chrono::steady_clock::now() + seams.report_limit;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            if (reported(record, child, offered.version)) {
                started = true;
                break;
            }
            ended = ::waitpid(child, nullptr, WNOHANG) == child;
            if (!ended) std::this_thread::sleep_for(50ms);
        }
        if (started) {
            step("reported", child);
            // The new program takes the old one's place; a cut before the
            // rename leaves the old one there.
            started = ::rename(offered.side_file.c_str(), offered.program.c_str()) == 0;
            if (started) {
                flush_folder(offered.program.parent_path());
                step("in place", child);
                return trial_outcome::in_place;
            }
        }
        // Ended with everything it started, and waited for.
        ::kill(-child, SIGKILL);
        if (!ended) ::waitpid(child, nullptr, 0);
        const auto group_deadline = std::chrono::steady_clock::now() + std::min(seams.engine_limit, 5000ms);
        while (::kill(-child, 0) == 0 && std::chrono::steady_clock::now() < group_deadline)
            std::this_thread::sleep_for(20ms);
    }
    step("not started", child);
    files::delete_file(files::system_file_system(), offered.side_file);
    files::delete_file(files::system_file_system(), record);
    step("side file removed", child);
    const refused_release refused{offered.version, std::string(running_version), false};
    if (auto failed = write_refused(data_folder / refused_record_name, refused); failed && log)
        log("[update] cannot remember the version that did not start: " + *failed);
    if (log)
        log("[update] " + offered.version + " did not start, so Halvane " + std::string(running_version) +
            " was put back");
    return trial_outcome::put_back;
}

}  // namespace halvane::update

/*
 * Reads /proc to find, measure and end the processes below the test's own. A caller gets pids by
 * short name from the descendants that process_tree lists, then passes them on to be timed,
 * counted or killed. The functions keep no state between calls, so a process may end between two
 * of them; a /proc file that can no longer be read then gives an empty name or a zero instead of
 * an error.
 */
#include "web_processes.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "process_tree.hpp"

namespace halvane::testing {

namespace {

std::string short_name(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// utime + stime of one process; 0 when it has ended.
unsigned long long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // The name in parentheses may itself hold spaces and parentheses, so the fields are counted
    // from the last one: for "7 (a) b) S 1" the rest is " S 1".
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3 of the file, utime 14 and stime 15.
    for (int index = 3; rest >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return utime + stime;
}

}  // namespace

std::vector<pid_t> engine_processes(std::string_view name) {
    std::vector<pid_t> found;
    for (pid_t pid : process_tree(getpid()))
        if (pid != getpid() && short_name(pid) == name) found.push_back(pid);
    return found;
}

std::optional<std::chrono::milliseconds> process_age(pid_t pid) {
    const unsigned long long started = process_start_ticks(pid);
    if (started == 0) return std::nullopt;
    std::ifstream in("/proc/uptime");
    double uptime = 0;
    if (!(in >> uptime)) return std::nullopt;
    const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    // Both values count from boot. With 100 ticks a second, a start at 5000 ticks and an uptime of
    // 62.5 s give 12.5 s, returned as 12500 ms.
    const double age = uptime - static_cast<double>(started) / ticks_per_second;
    return std::chrono::milliseconds(static_cast<long long>(age * 1000));
}

int thread_count(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // The number is read from offset 8, the length of "Threads:"; atoi skips the blank space
    // before it.
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Threads:")) return std::atoi(line.c_str() + 8);
    return 0;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0; }

std::size_t kill_processes(const std::vector<pid_t>& pids) {
    std::size_t sent = 0;
    for (pid_t pid : pids)
        if (::kill(pid, SIGKILL) == 0) ++sent;
    return sent;
}

// Adds up each live process's own ticks, without those of children already reaped, so the total
// can fall when a process ends between two calls.
unsigned long long tree_cpu_ticks() {
    unsigned long long total = 0;
    for (pid_t pid : process_tree(getpid())) total += cpu_ticks(pid);
    return total;
}

}  // namespace halvane::testing

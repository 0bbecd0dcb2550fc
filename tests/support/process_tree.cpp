#include "process_tree.hpp"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace halvane::testing {

namespace {

// The fields of /proc/<pid>/stat after the name, which may hold spaces and
// parentheses, so it is cut at the last ')'.
std::vector<std::string> stat_fields(pid_t pid, std::string* name = nullptr) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return {};
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    if (name) *name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;  // fields[0] is the state (field 3 of the file)
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string base = entry.path().filename().string();
        if (base.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(base);
        auto fields = stat_fields(pid);
        if (fields.size() > 1) children.emplace(std::stoi(fields[1]), pid);
    }
    std::vector<pid_t> tree{root};
    for (size_t i = 0; i < tree.size(); ++i) {
        auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it) tree.push_back(it->second);
    }
    return tree;
}

std::vector<process_memory> tree_memory(pid_t root) {
    std::vector<process_memory> out;
    for (pid_t pid : process_tree(root)) {
        process_memory memory{pid, {}, 0, 0, 0};
        if (stat_fields(pid, &memory.name).empty()) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        bool seen = false;
        // The first line names the address range; the others are "Key: value kB".
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string key;
            long kib = 0;
            if (!(fields >> key >> kib)) continue;
            if (key == "Pss:")
                memory.pss_kib = kib, seen = true;
            else if (key == "Rss:")
                memory.rss_kib = kib;
            else if (key == "Private_Clean:" || key == "Private_Dirty:")
                memory.private_kib += kib;
        }
        if (seen) out.push_back(memory);
    }
    return out;
}

unsigned long long process_start_ticks(pid_t pid) {
    auto fields = stat_fields(pid);
    // starttime is field 22 of the file, so 20th after the name.
    return fields.size() > 19 ? std::stoull(fields[19]) : 0;
}

double ms_since_process_start() {
    const double ticks_per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double started = static_cast<double>(process_start_ticks(getpid())) / ticks_per_second;
    // The start time counts from boot on the clock that includes suspend.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    return (seconds - started) * 1000.0;
}

}  // namespace halvane::testing

// Adds check-in entries until it is killed, writing each id to standard
// output once its add has returned success. Used by the crash-safety test
// and the crash trials (bench/crash).
//
//   offline_crash_child APP_DATA PREFIX [THREADS]
//
// With several threads, each adds its own entries ("PREFIX-t1-0", ...) at the
// same time as the others, as calls from the bridge and the worker would.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "offline/commands.hpp"

namespace {

[[noreturn]] void add_until_killed(const std::string& app_data, const std::string& prefix) {
    for (int i = 0;; ++i) {
        const std::string id = prefix + "-" + std::to_string(i);
        const nlohmann::json entry = {
            {"id", id}, {"type", "checkin"}, {"member_id", "p_" + std::to_string(i)}, {"label", "Crash Test"}};
        const auto added = halvane::offline::offline_add(app_data, entry);
        if (!added) std::_Exit(1);
        // One write of a line shorter than a pipe's atomic size: lines of
        // several threads never interleave.
        const std::string line = id + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::_Exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const std::string app_data = argv[1];
    const std::string prefix = argv[2];
    const int threads = argc == 4 ? std::atoi(argv[3]) : 1;
    if (threads <= 1) add_until_killed(app_data, prefix);
    std::vector<std::jthread> adders;
    for (int t = 1; t <= threads; ++t) {
        adders.emplace_back(
            [&app_data, prefix = prefix + "-t" + std::to_string(t)] { add_until_killed(app_data, prefix); });
    }
}

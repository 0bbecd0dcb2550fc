// Adds check-in entries until it is killed, writing each id to standard
// output once its add has returned success. Used by the crash-safety test.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "offline/commands.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string app_data = argv[1];
    const std::string prefix = argv[2];
    for (int i = 0;; ++i) {
        const std::string id = prefix + "-" + std::to_string(i);
        const nlohmann::json entry = {{"id", id},
                                      {"type", "checkin"},
                                      {"member_id", "p_" + std::to_string(i)},
                                      {"label", "Crash Test"}};
        const auto added = halvane::offline::offline_add(app_data, entry);
        if (!added) return 1;
        const std::string line = id + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return 1;
        }
    }
}

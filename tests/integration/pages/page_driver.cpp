/*
 * Loads the driver script from disk on each call and fills in the clock's starting time.
 */
#include "page_driver.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "test_paths.hpp"

namespace halvane::testing {

std::string page_driver_script(const std::string& clock_start) {
    std::ifstream in(paths::page_driver_script);
    std::ostringstream text;
    text << in.rdbuf();
    std::string script = text.str();
    const std::string marker = "__TEST_CLOCK_START__";
    // dump() supplies the quotes, so the marker stands bare in the script: 2026-12-16T10:00:00
    // goes in as "2026-12-16T10:00:00".
    for (auto at = script.find(marker); at != std::string::npos; at = script.find(marker))
        script.replace(at, marker.size(), nlohmann::json(clock_start).dump());
    return script;
}

}  // namespace halvane::testing

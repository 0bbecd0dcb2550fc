// The test's driver script for the local pages (page_driver.js): a clock that
// stands still until the test moves it, and a way to fail one command's
// answer. A fixture puts it first in the main window's scripts.
#pragma once

#include <string>

#include "app/startup.hpp"

namespace halvane::testing {

// The driver script with its clock starting at `clock_start` (local time).
std::string page_driver_script(const std::string& clock_start);

// The main window's settings as start-up makes them, showing `url` first,
// with the driver script running before the page's own.
inline shell::window_options main_window_with_driver(shell::host& host, const std::string& url,
                                                     const std::string& clock_start) {
    auto options = app::main_window_options(host, url);
    options.init_script = page_driver_script(clock_start) + "\n" + options.init_script;
    return options;
}

}  // namespace halvane::testing

// Writes a screenshot of the whole virtual display for the screenshot
// programs, named after the page, the appearance the environment selects
// and the state shown.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace halvane::testing {

inline std::string take_screenshot(const std::string& page, const std::string& state) {
    const char* folder = std::getenv("HALVANE_SCREENSHOT_DIR");
    const char* appearance = std::getenv("HALVANE_APPEARANCE");
    const std::string file = std::string(folder ? folder : ".") + "/" + page + "-" +
                             (appearance ? appearance : "light") + "-" + state + ".png";
    const std::string command = "import -window root '" + file + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::printf("screenshot: %s\n", file.c_str());
    return file;
}

}  // namespace halvane::testing

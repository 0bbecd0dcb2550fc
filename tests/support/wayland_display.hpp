// A Wayland compositor with no screen whose monitors a test plugs and unplugs:
// mutter headless (monitors hot-plugged through its ScreenCast API) or sway
// nested in a headless sway (outputs that really go away). A helper script
// (wayland_session.py) runs the compositor; this class talks to it over a pipe.
// Started for the test process before GTK opens the display; the process must
// run as an ordinary user with XDG_RUNTIME_DIR and a session bus of its own
// (scripts/wayland_test.sh).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvane::testing {

class wayland_display {
public:
    wayland_display() = default;
    ~wayland_display() { stop(); }
    wayland_display(const wayland_display&) = delete;
    wayland_display& operator=(const wayland_display&) = delete;

    // The compositor the tests were asked to run under (HALVANE_TEST_COMPOSITOR:
    // "mutter" or "sway"); empty when none was.
    static std::string wanted();

    // Starts the compositor and points WAYLAND_DISPLAY at it; the text of
    // what failed, or empty.
    std::string start(const std::string& compositor);
    void stop();
    const std::string& compositor() const { return m_compositor; }

    // Adds a monitor; its connector name, or nullopt.
    std::optional<std::string> plug(int width, int height);
    bool unplug(const std::string& name);
    // The compositor's own list of its outputs.
    std::vector<std::string> outputs();
    // sway only: the top-level windows as the compositor has them (title,
    // output, fullscreen, visible); null elsewhere.
    nlohmann::json windows();

private:
    std::string ask(const std::string& line);

    pid_t m_helper = 0;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
    std::string m_compositor;
};

}  // namespace halvane::testing

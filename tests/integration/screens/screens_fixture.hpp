// The program on an X server with screens that a test plugs, unplugs and
// moves, and what the X server says about the output windows.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bridge_fixture.hpp"
#include "vnc_display.hpp"

namespace halvane::testing {

// A window as the X server and the window manager see it.
struct x_window {
    bool mapped = false;
    bool fullscreen = false;
    bool undecorated = false;
    screen_rect geometry;
};

class screens_fixture : public bridge_fixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Changes the screens and waits until GTK has seen the new layout.
    void plug(const std::vector<screen_rect>& screens);
    // The top-level window with this exact title, if there is one.
    static std::optional<x_window> inspect(const std::string& title);
    // Mapped, full screen and exactly over `where`.
    static bool covers(const std::optional<x_window>& w, const screen_rect& where) {
        return w && w->mapped && w->fullscreen && w->geometry.x == where.x && w->geometry.y == where.y &&
               w->geometry.width == where.width && w->geometry.height == where.height;
    }
    static std::string active_window_name();
    // Waits until the output titled `title` is mapped, full screen and covers
    // exactly `where`; gives the time it took.
    std::optional<std::chrono::milliseconds> wait_until_covers(const std::string& title, const screen_rect& where,
                                                               std::chrono::milliseconds timeout = 15s);

    // What the X server shows on a part of the screen: a digest of its
    // pixels, and whether each of them is black.
    struct screen_picture {
        std::string digest;
        bool all_black = false;
    };
    static screen_picture picture_of(const screen_rect& where);

    std::expected<nlohmann::json, std::string> command(const std::string& name,
                                                       const nlohmann::json& args = nlohmann::json::object()) {
        return invoke(main_window(), name, args);
    }

    vnc_display m_display;
};

// An operator at work: three screens (the desk's, the stage's and the
// audience's: VNC-0, VNC-1 and VNC-2), the web app in the main window, and
// both outputs full screen on their screens, each showing its own page (not
// the black one it starts with).
class presenting_fixture : public screens_fixture {
protected:
    static constexpr screen_rect desk{0, 0, 1920, 1080};
    static constexpr screen_rect stage_screen{1920, 0, 1280, 1024};
    static constexpr screen_rect audience_screen{3200, 0, 1280, 720};

    void SetUp() override;
    shell::window* output(const std::string& kind) { return host().find_window("output-" + kind); }
};

}  // namespace halvane::testing

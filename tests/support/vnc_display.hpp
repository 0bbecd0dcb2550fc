// An X server whose screens a test plugs and unplugs: TigerVNC's Xvnc with
// openbox, started for the test process before GTK opens the display. Xvfb
// shows GTK only one monitor; Xvnc adds and removes RandR outputs (VNC-0,
// VNC-1, ...) when a client sends it a new screen layout.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace halvane::testing {

struct screen_rect {
    int x = 0, y = 0, width = 0, height = 0;
};

class vnc_display {
public:
    vnc_display() = default;
    ~vnc_display() { stop(); }
    vnc_display(const vnc_display&) = delete;
    vnc_display& operator=(const vnc_display&) = delete;

    // Starts Xvnc and openbox and points DISPLAY at them; the text of what
    // failed, or empty.
    std::string start();
    void stop();

    // Sends the layout, one rectangle per screen (positions from 0); true
    // once Xvnc has taken it.
    bool set_screens(const std::vector<screen_rect>& screens) const;

private:
    pid_t m_server = 0;
    pid_t m_window_manager = 0;
    int m_port = 0;
    std::string m_display;
};

}  // namespace halvane::testing

// A few pixels of the X server's screen, read on a connection of its own
// (Xlib's names stay in screen_pixels.cpp: they clash with the test
// framework's).
#pragma once

#include "vnc_display.hpp"

namespace halvane::testing {

class screen_pixels {
public:
    screen_pixels();
    ~screen_pixels();
    screen_pixels(const screen_pixels&) = delete;
    screen_pixels& operator=(const screen_pixels&) = delete;
    explicit operator bool() const { return m_display != nullptr; }

    // Whether the centre of the area and four points near its corners are black.
    bool points_black(const screen_rect& area);

private:
    void* m_display = nullptr;
};

}  // namespace halvane::testing

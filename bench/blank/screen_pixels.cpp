/*
 * Reads five single pixels of the root window over its own Xlib connection, one round trip each,
 * stopping at the first that is not black.
 */
#include "screen_pixels.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <utility>

namespace halvane::testing {

screen_pixels::screen_pixels() : m_display(XOpenDisplay(nullptr)) {}

screen_pixels::~screen_pixels() {
    if (m_display) XCloseDisplay(static_cast<Display*>(m_display));
}

// Needs an open display, so check the object's bool first.
bool screen_pixels::points_black(const screen_rect& area) {
    auto* display = static_cast<Display*>(m_display);
    const Window root = DefaultRootWindow(display);
    // For 1920x1080 at 0,0 the corner points run from (8, 8) to (1912, 1072).
    const int inset = 8;
    const std::pair<int, int> points[] = {
        {area.x + area.width / 2, area.y + area.height / 2},
        {area.x + inset, area.y + inset},
        {area.x + area.width - inset, area.y + inset},
        {area.x + inset, area.y + area.height - inset},
        {area.x + area.width - inset, area.y + area.height - inset},
    };
    for (const auto& [x, y] : points) {
        XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        // Only the low 24 bits count; set padding bits above them would otherwise make black fail.
        if ((pixel & 0xffffff) != 0) return false;
    }
    return true;
}

}  // namespace halvane::testing

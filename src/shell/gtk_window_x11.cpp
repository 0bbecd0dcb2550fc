// The window's geometry through X11, where GTK 4 has no calls for it: its
// frame and position, moves, and keeping the focus and the place that the
// program gave it as it is mapped. On Wayland none of this applies: the
// compositor places windows, and these calls say so.
#include <gdk/x11/gdkx.h>
#include <X11/Xutil.h>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

Display* x11_display_of(GtkWindow* gtk) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk));
    return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

::Window x11_window_of(GtkWindow* gtk) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(gtk));
    return surface && GDK_IS_X11_SURFACE(surface) ? gdk_x11_surface_get_xid(surface) : 0;
}

// Ignores the X errors of the requests made while it lives: a window can
// vanish between two requests (the window manager drops its frame when the
// window is hidden), and GDK ends the program on an unhandled X error.
class x11_error_trap {
public:
    explicit x11_error_trap(GtkWindow* gtk) : m_display(gtk_widget_get_display(GTK_WIDGET(gtk))) {
        gdk_x11_display_error_trap_push(m_display);
    }
    ~x11_error_trap() { gdk_x11_display_error_trap_pop_ignored(m_display); }
    x11_error_trap(const x11_error_trap&) = delete;
    x11_error_trap& operator=(const x11_error_trap&) = delete;

private:
    GdkDisplay* m_display;
};

// The outermost window below the root: the window manager's frame when there
// is one. Its corner is what a move request places, so it is what we keep.
std::optional<rect> x11_frame_rect(Display* dpy, ::Window client) {
    ::Window current = client;
    for (;;) {
        ::Window root = 0, parent = 0;
        c_ptr<::Window, XFree> children;
        unsigned count = 0;
        if (!XQueryTree(dpy, current, &root, &parent, children.out(), &count)) return std::nullopt;
        if (parent == root || parent == 0) break;
        current = parent;
    }
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy, current, &root, &x, &y, &w, &h, &border, &depth)) return std::nullopt;
    return rect{x, y, static_cast<int>(w + 2 * border), static_cast<int>(h + 2 * border)};
}

}  // namespace

// Keeps the window manager from giving the keyboard focus to a window as it
// appears: a user time of 0 says that no user action asked for it.
void refuse_focus_on_map(GtkWindow* gtk) {
    gtk_widget_realize(GTK_WIDGET(gtk));
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(gtk));
    if (surface && GDK_IS_X11_SURFACE(surface)) gdk_x11_surface_set_user_time(surface, 0);
}

// GTK has just asked for the window to be mapped, with size hints that say
// nothing of its position, and a window manager such as openbox would then
// put it where its own placement says: on the first screen, and full screen
// there. The window manager reads the hints when it handles the map, after
// this change, so the window stays where the program put it while hidden.
void gtk_window::keep_place_on_map() {
    if (!m_options.start_hidden) return;
    Display* dpy = x11_display_of(m_gtk);
    ::Window xid = dpy ? x11_window_of(m_gtk) : 0;
    if (!xid) return;
    x11_error_trap trap(m_gtk);
    // Not yet managed, the window is its own frame.
    const auto at = x11_frame_rect(dpy, xid);
    if (!at) return;
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(dpy, xid, &hints, &supplied);
    hints.flags |= USPosition | PPosition;
    hints.x = at->x;
    hints.y = at->y;
    XSetWMNormalHints(dpy, xid, &hints);
    XFlush(dpy);
}

std::optional<point> gtk_window::position() const {
    if (!m_gtk) return std::nullopt;
    Display* dpy = x11_display_of(m_gtk);
    ::Window xid = x11_window_of(m_gtk);
    if (!dpy || !xid) return std::nullopt;
    x11_error_trap trap(m_gtk);
    auto frame = x11_frame_rect(dpy, xid);
    if (!frame) return std::nullopt;
    return point{frame->x, frame->y};
}

std::optional<rect> gtk_window::outer_frame() const {
    if (!m_gtk || !gtk_widget_get_mapped(GTK_WIDGET(m_gtk))) return std::nullopt;
    Display* dpy = x11_display_of(m_gtk);
    ::Window xid = x11_window_of(m_gtk);
    if (!dpy || !xid) return std::nullopt;
    x11_error_trap trap(m_gtk);
    return x11_frame_rect(dpy, xid);
}

std::expected<void, std::string> gtk_window::move_to(point where) {
    if (!m_gtk) return std::unexpected(std::string("the window is closed"));
    Display* dpy = x11_display_of(m_gtk);
    if (!dpy) return std::unexpected(std::string("this windowing system does not let programs place windows"));
    if (!gtk_widget_get_mapped(GTK_WIDGET(m_gtk)) && m_options.start_hidden) {
        // A window that the program shows itself is put in place before it
        // appears, never after.
        gtk_widget_realize(GTK_WIDGET(m_gtk));
        if (::Window unmapped = x11_window_of(m_gtk)) {
            x11_error_trap trap(m_gtk);
            XMoveWindow(dpy, unmapped, where.x, where.y);
        }
        return {};
    }
    ::Window xid = x11_window_of(m_gtk);
    if (!xid || !gtk_widget_get_mapped(GTK_WIDGET(m_gtk))) {
        m_pending_position = where;  // placed once the window is on screen
        return {};
    }
    x11_error_trap trap(m_gtk);
    XMoveWindow(dpy, xid, where.x, where.y);
    XFlush(dpy);
    return {};
}

std::optional<monitor> gtk_window::current_monitor() const {
    if (!m_gtk) return std::nullopt;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(m_gtk));
    if (!surface) return std::nullopt;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_gtk));
    if (!GDK_IS_X11_DISPLAY(display)) {
        // GDK's monitor "at" a Wayland surface is a guess (the first monitor
        // when it cannot tell); the compositor's enter and leave are not.
        if (!m_monitors) return std::nullopt;
        const auto on = m_monitors->monitors();
        if (on.empty()) return std::nullopt;
        return describe_monitor(on.back(), nullptr);
    }
    GdkMonitor* gdk = gdk_display_get_monitor_at_surface(display, surface);
    if (!gdk) return std::nullopt;
    return describe_monitor(gdk, gdk_x11_display_get_primary_monitor(display));
}

}  // namespace halvane::shell::detail

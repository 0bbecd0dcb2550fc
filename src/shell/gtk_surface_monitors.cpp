// The monitors that a window's surface is shown on, as the windowing system
// tells them (enter-monitor and leave-monitor), and a guard that keeps a
// monitor's unplugging from ending the program.
//
// GTK 4.8 on Wayland reports a surface leaving an output that the compositor
// has already removed with no monitor at all: by then it cannot find the
// GdkMonitor of that wl_output any more (gdksurface-wayland.c, surface_leave).
// WebKitGTK 2.50 keeps the monitors of each top-level window in a WTF HashSet
// keyed by the GdkMonitor pointer (ToplevelWindow.cpp) and removes the
// monitor of every leave-monitor from it: a null key is the set's empty value,
// which WTF's checkHashTableKey turns into an abort. mutter sends the leave
// after removing the output, so under mutter unplugging the monitor of a
// full-screen output ended the program. This tracker is connected to the
// surface before the web view's window is, so it runs first: it stops the
// empty leave-monitor there and sends it again with the monitor that went,
// which it still holds, so that WebKit forgets that monitor as it should.
#include "shell/gtk_host.hpp"

#include <algorithm>

namespace halvane::shell::detail {

namespace {

// Still attached: valid and in the display's list.
bool attached(GdkMonitor* monitor) {
    if (!gdk_monitor_is_valid(monitor)) return false;
    GListModel* model = gdk_display_get_monitors(gdk_monitor_get_display(monitor));
    const guint count = g_list_model_get_n_items(model);
    for (guint i = 0; i < count; ++i) {
        auto listed = gobject_ptr<GdkMonitor>::adopt(static_cast<GdkMonitor*>(g_list_model_get_item(model, i)));
        if (listed.get() == monitor) return true;
    }
    return false;
}

}  // namespace

surface_monitors::surface_monitors(GtkWindow* gtk, std::function<void()> changed) : m_changed(std::move(changed)) {
    m_window_signals.emplace_back(gtk,
                                  g_signal_connect(gtk, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                                                       guarded("following a window's monitors", [&] {
                                                           static_cast<surface_monitors*>(data)->connect(
                                                               gtk_native_get_surface(GTK_NATIVE(widget)));
                                                       });
                                                   }),
                                                   this));
    m_window_signals.emplace_back(gtk, g_signal_connect(gtk, "unrealize", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                                            auto* self = static_cast<surface_monitors*>(data);
                                                            self->m_surface_signals.clear();
                                                            self->m_entered.clear();
                                                        }),
                                                        this));
    if (gtk_widget_get_realized(GTK_WIDGET(gtk))) connect(gtk_native_get_surface(GTK_NATIVE(gtk)));
}

surface_monitors::~surface_monitors() {
    m_surface_signals.clear();
    m_window_signals.clear();
}

void surface_monitors::connect(GdkSurface* surface) {
    m_surface_signals.clear();
    m_entered.clear();
    if (!surface) return;
    m_surface_signals.emplace_back(
        surface,
        g_signal_connect(surface, "enter-monitor", G_CALLBACK(+[](GdkSurface*, GdkMonitor* monitor, gpointer data) {
                             guarded("following a window's monitors",
                                     [&] { static_cast<surface_monitors*>(data)->entered(monitor); });
                         }),
                         this));
    m_surface_signals.emplace_back(
        surface,
        g_signal_connect(surface, "leave-monitor", G_CALLBACK(+[](GdkSurface* s, GdkMonitor* monitor, gpointer data) {
                             guarded("following a window's monitors",
                                     [&] { static_cast<surface_monitors*>(data)->left(s, monitor); });
                         }),
                         this));
}

void surface_monitors::entered(GdkMonitor* monitor) {
    if (!monitor) return;
    std::erase_if(m_entered, [&](const auto& m) { return m.get() == monitor; });
    m_entered.push_back(gobject_ptr<GdkMonitor>::retain(monitor));
    tell();
}

void surface_monitors::left(GdkSurface* surface, GdkMonitor* monitor) {
    if (monitor) {
        std::erase_if(m_entered, [&](const auto& m) { return m.get() == monitor; });
        tell();
        return;
    }
    // No monitor: the one that went is whichever entered monitor GDK no
    // longer lists. Nothing after this handler may see the empty leave.
    g_signal_stop_emission_by_name(surface, "leave-monitor");
    std::vector<gobject_ptr<GdkMonitor>> gone;
    std::erase_if(m_entered, [&](const auto& m) {
        if (attached(m.get())) return false;
        gone.push_back(m);
        return true;
    });
    for (const auto& m : gone) g_signal_emit_by_name(surface, "leave-monitor", m.get());
    tell();
}

std::vector<GdkMonitor*> surface_monitors::monitors() const {
    std::vector<GdkMonitor*> out;
    for (const auto& m : m_entered)
        if (attached(m.get())) out.push_back(m.get());
    return out;
}

void surface_monitors::tell() {
    if (m_changed) guarded("the window-monitors handler", [this] { m_changed(); });
}

}  // namespace halvane::shell::detail

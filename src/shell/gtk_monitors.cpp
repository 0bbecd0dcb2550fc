// Attached monitors as GDK reports them.
#include <gdk/x11/gdkx.h>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

std::string text_or_empty(const char* s) { return s ? s : ""; }

GdkMonitor* primary_of(GdkDisplay* display) {
    return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_primary_monitor(display) : nullptr;
}

}  // namespace

monitor describe_monitor(GdkMonitor* gdk, GdkMonitor* primary) {
    monitor m;
    m.connector = text_or_empty(gdk_monitor_get_connector(gdk));
    // GTK 4.8 under X11 gives no connector and keeps the RandR output's
    // name ("HDMI-1") as the model instead.
    if (m.connector.empty() && GDK_IS_X11_MONITOR(gdk)) m.connector = text_or_empty(gdk_monitor_get_model(gdk));
    m.manufacturer = text_or_empty(gdk_monitor_get_manufacturer(gdk));
    m.model = text_or_empty(gdk_monitor_get_model(gdk));
    GdkRectangle g{};
    gdk_monitor_get_geometry(gdk, &g);
    m.geometry = {g.x, g.y, g.width, g.height};
    m.scale_factor = gdk_monitor_get_scale_factor(gdk);
    m.refresh_rate_mhz = gdk_monitor_get_refresh_rate(gdk);
    m.width_mm = gdk_monitor_get_width_mm(gdk);
    m.height_mm = gdk_monitor_get_height_mm(gdk);
    m.primary = primary == gdk;
    return m;
}

std::vector<monitor> list_monitors() {
    std::vector<monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    GListModel* model = gdk_display_get_monitors(display);
    GdkMonitor* primary = primary_of(display);
    const guint count = g_list_model_get_n_items(model);
    for (guint i = 0; i < count; ++i) {
        auto* gdk = static_cast<GdkMonitor*>(g_list_model_get_item(model, i));
        out.push_back(describe_monitor(gdk, primary));
        g_object_unref(gdk);
    }
    return out;
}

GdkMonitor* find_gdk_monitor(const monitor& wanted) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GListModel* model = gdk_display_get_monitors(display);
    GdkMonitor* found = nullptr;
    const guint count = g_list_model_get_n_items(model);
    for (guint i = 0; i < count && !found; ++i) {
        auto* gdk = static_cast<GdkMonitor*>(g_list_model_get_item(model, i));
        monitor m = describe_monitor(gdk, nullptr);
        if (m.connector == wanted.connector && m.geometry == wanted.geometry) found = gdk;
        g_object_unref(gdk);  // the model keeps its own reference
    }
    return found;
}

}  // namespace halvane::shell::detail

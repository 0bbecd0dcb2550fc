// Monitors: those attached as GDK reports them, the one a window is to be
// shown full screen on, and the host's watch of their changes.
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
        const auto gdk = gobject_ptr<GdkMonitor>::adopt(static_cast<GdkMonitor*>(g_list_model_get_item(model, i)));
        out.push_back(describe_monitor(gdk.get(), primary));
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
        const auto gdk = gobject_ptr<GdkMonitor>::adopt(static_cast<GdkMonitor*>(g_list_model_get_item(model, i)));
        monitor m = describe_monitor(gdk.get(), nullptr);
        // The model keeps its own reference.
        if (m.connector == wanted.connector && m.geometry == wanted.geometry) found = gdk.get();
    }
    return found;
}

std::vector<monitor> gtk_host::monitors() { return list_monitors(); }

namespace {

// Tells of every change of the monitors: one plugged or unplugged (the list
// changes) and one moved or resized in place (GDK updates the monitor it
// has, so only that monitor's properties change).
struct monitor_watch {
    std::function<void()> callback;
    signal_handle list_changed;
    std::vector<signal_handle> monitor_changed;

    void tell() {
        guarded("the monitors-changed handler", [this] { callback(); });
    }
    void watch_each(GListModel* model) {
        monitor_changed.clear();
        const guint count = g_list_model_get_n_items(model);
        for (guint i = 0; i < count; ++i) {
            auto monitor = gobject_ptr<GdkMonitor>::adopt(static_cast<GdkMonitor*>(g_list_model_get_item(model, i)));
            monitor_changed.emplace_back(
                monitor.get(),
                g_signal_connect(monitor.get(), "notify", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                                     static_cast<monitor_watch*>(data)->tell();
                                 }),
                                 this));
        }
    }
};

}  // namespace

connection gtk_host::on_monitors_changed(std::function<void()> callback) {
    GListModel* model = gdk_display_get_monitors(gdk_display_get_default());
    auto watch = std::make_shared<monitor_watch>();
    watch->callback = std::move(callback);
    watch->list_changed =
        signal_handle(model, g_signal_connect(model, "items-changed",
                                              G_CALLBACK(+[](GListModel* list, guint, guint, guint, gpointer data) {
                                                  auto* w = static_cast<monitor_watch*>(data);
                                                  w->watch_each(list);
                                                  w->tell();
                                              }),
                                              watch.get()));
    watch->watch_each(model);
    return connection([watch] {
        watch->list_changed.reset();
        watch->monitor_changed.clear();
    });
}

}  // namespace halvane::shell::detail

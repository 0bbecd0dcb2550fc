// A page's notifications on the desktop: each `new Notification(…)` that the
// window's permission policy still grants is sent as a GNotification with
// the program's name and icon, and a click on it brings the main window to
// the front and tells the page (its `click` event). The page's close(), and
// the engine's own close, withdraw it. WebKit's own path would neither
// raise a window nor, without an installed desktop file, show the icon.
#include <string>

#include "shell/gtk_host.hpp"
#include "shell/window_rules.hpp"

namespace halvane::shell::detail {

namespace {

constexpr const char* clicked_action = "page-notification";

struct closed_data {
    watched<gtk_host> host{};
    std::string id{};
};

}  // namespace

gboolean window_signals::show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
    return guarded("a page's notification", TRUE, [&]() -> gboolean {
        gtk_window& window = self(data);
        const auto& query = window.m_options.on_permission_query;
        const shell::permission_request asking{permission_kind::notifications, window.role(), window.committed_url()};
        const bool granted = query && guarded("the permission query policy", permission_state::denied,
                                              [&] { return query(asking); }) == permission_state::granted;
        if (!granted) {
            webkit_notification_close(notification);
            return TRUE;
        }
        window.host().show_page_notification(notification);
        return TRUE;
    });
}

void gtk_host::setup_notifications() {
    // The application outlives a host, so the action is this host's and goes with it.
    m_notification_action =
        gobject_ptr<GSimpleAction>::adopt(g_simple_action_new(clicked_action, G_VARIANT_TYPE_STRING));
    m_signals.emplace_back(m_notification_action.get(),
                           g_signal_connect(m_notification_action.get(), "activate",
                                            G_CALLBACK(+[](GSimpleAction*, GVariant* id, gpointer data) {
                                                guarded("a click on a notification", [&] {
                                                    static_cast<gtk_host*>(data)->page_notification_clicked(
                                                        g_variant_get_string(id, nullptr));
                                                });
                                            }),
                                            this));
    g_action_map_add_action(G_ACTION_MAP(m_app), G_ACTION(m_notification_action.get()));
}

void gtk_host::remove_notifications() {
    for (const auto& [id, shown] : std::exchange(m_notifications, {}))
        g_application_withdraw_notification(G_APPLICATION(m_app), id.c_str());
    if (m_notification_action &&
        g_action_map_lookup_action(G_ACTION_MAP(m_app), clicked_action) == G_ACTION(m_notification_action.get()))
        g_action_map_remove_action(G_ACTION_MAP(m_app), clicked_action);
}

void gtk_host::show_page_notification(WebKitNotification* notification) {
    const std::string id = "page-" + std::to_string(++m_last_notification);
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    auto desktop = gobject_ptr<GNotification>::adopt(g_notification_new(title && *title ? title : m_options.app_name.c_str()));
    if (body && *body) g_notification_set_body(desktop.get(), body);
    // The icon that the package installs under the application's identifier.
    auto icon = gobject_ptr<GIcon>::adopt(g_themed_icon_new(m_options.app_id.c_str()));
    g_notification_set_icon(desktop.get(), icon.get());
    g_notification_set_default_action_and_target(desktop.get(), (std::string("app.") + clicked_action).c_str(),
                                                 "s", id.c_str());
    // An application without an identifier (a test's) has no desktop to send to.
    if (!g_application_get_application_id(G_APPLICATION(m_app)) ||
        !g_application_get_is_registered(G_APPLICATION(m_app)))
        return;
    m_notifications.emplace(id, gobject_ptr<WebKitNotification>::retain(notification));
    // Withdrawn when the page closes it, or when the engine does (its page went).
    connect_with_data(notification, "closed", G_CALLBACK(+[](WebKitNotification*, gpointer data) {
                          auto* closed = static_cast<closed_data*>(data);
                          guarded("a notification that closed", [&] {
                              if (gtk_host* host = closed->host.get()) host->page_notification_closed(closed->id);
                          });
                      }),
                      std::make_unique<closed_data>(link(), id));
    g_application_send_notification(G_APPLICATION(m_app), id.c_str(), desktop.get());
}

void gtk_host::page_notification_closed(const std::string& id) {
    if (m_notifications.erase(id) == 0) return;
    g_application_withdraw_notification(G_APPLICATION(m_app), id.c_str());
}

void gtk_host::page_notification_clicked(const std::string& id) {
    const auto shown = m_notifications.find(id);
    if (shown == m_notifications.end()) return;
    const auto notification = shown->second;
    if (window* main = main_window(*this)) {
        main->unminimize();
        main->show();
        main->focus();
    }
    webkit_notification_clicked(notification.get());
}

}  // namespace halvane::shell::detail

// A stand-in of the desktop's notification server on the test's own session
// bus, in the test's process: it owns org.freedesktop.Notifications, records
// every Notify and CloseNotification, and sends ActionInvoked as a click on a
// notification does. Its calls are answered while the test waits on the main
// loop (app_fixture::wait_for).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace halvane::testing {

class notification_server {
public:
    struct notification {
        std::uint32_t id = 0;
        std::string app_name{};
        std::string app_icon{};
        std::string summary{};
        std::string body{};
        std::vector<std::string> actions{};  // pairs of key and label
        std::string desktop_entry{};         // the "desktop-entry" hint
        std::string image_path{};            // the "image-path" hint: an icon's name or file
    };

    // Connects to the session bus of DBUS_SESSION_BUS_ADDRESS; owned() tells
    // once the name is the server's.
    notification_server();
    ~notification_server();
    notification_server(const notification_server&) = delete;
    notification_server& operator=(const notification_server&) = delete;

    bool owned() const { return m_owned; }
    const std::vector<notification>& shown() const { return m_shown; }
    const std::vector<std::uint32_t>& closed() const { return m_closed; }
    // As a click on the notification (action "default") would.
    void invoke(std::uint32_t id, const std::string& action = "default");

private:
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    GDBusConnection* m_bus = nullptr;
    guint m_registration = 0;
    guint m_name = 0;
    bool m_owned = false;
    std::vector<notification> m_shown;
    std::vector<std::uint32_t> m_closed;
};

}  // namespace halvane::testing

/*
 * Plays the desktop notification service on the session bus: it registers an object, claims the
 * well-known name, and then answers method calls in on_call. Notify and CloseNotification leave
 * their data in lists on the server object, and invoke sends the signal for a chosen action back
 * to clients. GDBus delivers the calls and the news of name ownership through the GLib main
 * context, so nothing arrives unless that context is run.
 */
#include "notification_server.hpp"

#include <stdexcept>

namespace halvane::testing {

namespace {

// GDBus checks the arguments of incoming calls against these signatures before on_call runs, so
// the format strings there must change together with this text.
constexpr const char* interface_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";

}  // namespace

notification_server::notification_server() {
    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // Throwing here skips the destructor, which is harmless as nothing has been acquired yet.
    if (!m_bus) {
        std::string text = error ? error->message : "no session bus";
        g_clear_error(&error);
        throw std::runtime_error(text);
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    static const GDBusInterfaceVTable vtable{&notification_server::on_call, nullptr, nullptr, {}};
    m_registration =
        g_dbus_connection_register_object(m_bus, path, node->interfaces[0], &vtable, this, nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go.
    g_dbus_node_info_unref(node);
    // Claimed after the object is registered, so a client that sees the name appear finds the
    // object behind it. m_owned turns true only when the callback is delivered, not when this call
    // returns.
    m_name = g_bus_own_name_on_connection(
        m_bus, interface, G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const char*, gpointer self) { static_cast<notification_server*>(self)->m_owned = true; },
        nullptr, this, nullptr);
}

notification_server::~notification_server() {
    // Undone in reverse order: the name goes first, and the connection last because the
    // unregistering still uses it.
    if (m_name) g_bus_unown_name(m_name);
    if (m_registration) g_dbus_connection_unregister_object(m_bus, m_registration);
    if (m_bus) g_object_unref(m_bus);
}

void notification_server::invoke(std::uint32_t id, const std::string& action) {
    // The null destination broadcasts the signal. The id is sent as given, without a check that
    // such a notification was shown.
    g_dbus_connection_emit_signal(m_bus, nullptr, path, interface, "ActionInvoked",
                                  g_variant_new("(us)", id, action.c_str()), nullptr);
}

void notification_server::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& self = *static_cast<notification_server*>(data);
    // Each branch must answer the invocation exactly once: the return functions take it over, and
    // a caller left without an answer would wait for its timeout.
    const std::string name = method;
    if (name == "GetCapabilities") {
        const char* caps[] = {"actions", "body", "icon-static", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "stand-in", "halvane tests", "1", "1.2"));
    } else if (name == "CloseNotification") {
        std::uint32_t id = 0;
        g_variant_get(parameters, "(u)", &id);
        self.m_closed.push_back(id);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "Notify") {
        const char *app_name = nullptr, *app_icon = nullptr, *summary = nullptr, *body = nullptr;
        std::uint32_t replaces = 0;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout = 0;
        // The "&s" strings are borrowed from parameters and are copied into the record below; the
        // actions iterator and the hints are owned here and must be released.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces, &app_icon, &summary, &body, &actions,
                      &hints, &timeout);
        notification shown;
        // A replacement keeps its id but is appended as a further entry. After two new
        // notifications (ids 1 and 2) and a replacement of 1, the list holds three entries and the
        // next new one gets id 4.
        shown.id = replaces ? replaces : static_cast<std::uint32_t>(self.m_shown.size() + 1);
        shown.app_name = app_name;
        shown.app_icon = app_icon;
        shown.summary = summary;
        shown.body = body;
        const char* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) shown.actions.emplace_back(action);
        g_variant_iter_free(actions);
        const char* entry = nullptr;
        // A hint that is absent or not a string leaves the field as it was.
        if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) shown.desktop_entry = entry;
        const char* image = nullptr;
        if (g_variant_lookup(hints, "image-path", "&s", &image)) shown.image_path = image;
        // Released only now, because entry and image point into the hints until their text is
        // copied.
        g_variant_unref(hints);
        const auto id = shown.id;
        self.m_shown.push_back(std::move(shown));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

}  // namespace halvane::testing

// The declarations that the GTK 4 + WebKitGTK shell's files share: the host
// and the pieces each file adds (its windows are gtk_window.hpp's). Internal
// to the shell. Where each part of the host is defined:
//   gtk_host.cpp           what it holds, its windows by label, listeners
//   gtk_web_session.cpp    the network session and web context
//   gtk_build_window.cpp   building a window from its options
//   gtk_window*.cpp        one window and its web view (see gtk_window.hpp)
//   gtk_window_states.cpp  the window-state file
//   gtk_monitors.cpp       monitors and their changes
//   gtk_dialogs.cpp        message dialogs
//   gtk_menus.cpp          the menu bar, shortcuts and shell items
//   gtk_desktop.cpp        the user's folders, the system opener, idle
//   gtk_main_loop.cpp      the executor's loop on GLib
//   gtk_bridge.cpp         the command bridge; gtk_downloads.cpp, downloads
//   gtk_notifications.cpp  the pages' notifications on the desktop
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/application.hpp"
#include "shell/bridge_documents.hpp"
#include "shell/dialog_helper.hpp"
#include "shell/gtk_printing.hpp"
#include "shell/gtk_window.hpp"
#include "shell/guarded.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/liveness.hpp"
#include "shell/shell.hpp"
#include "shell/window_state.hpp"

namespace halvane::shell::detail {

class gtk_host;

class gtk_host final : public host {
public:
    gtk_host(GtkApplication* app, application_options options, test_hooks hooks = {});
    ~gtk_host() override;

    window* find_window(std::string_view label) override;
    std::vector<window*> windows() override;
    std::expected<window*, std::string> build_window(window_options options) override;
    std::vector<monitor> monitors() override;
    connection on_monitors_changed(std::function<void()> callback) override;
    connection on_window_destroyed(window_destroyed_listener callback) override;
    connection on_window_monitors_changed(std::function<void(const std::string& label)> callback) override;
    connection inhibit_idle(const std::string& reason) override;
    void open_with_system(const std::string& url) override;
    dialog_closer message_dialog(dialog_options options, dialog_answer answer) override;
    // How a dialog is drawn, once dialog_helper has chosen its parent and time.
    dialog_closer present_dialog(window* parent, const dialog_options& options, dialog_answer answer);
    std::expected<std::filesystem::path, std::string> app_data_dir() override;
    std::expected<std::filesystem::path, std::string> download_dir() override;
    std::vector<menu> default_menus() override;
    void set_menus(std::vector<menu> menus, menu_listener listener) override;
    void set_menu_item_checked(const std::string& id, bool checked) override;
    void set_command_handler(command_handler handler) override;
    void set_download_handler(download_handler handler) override;
    void set_notification_origins(std::function<notification_origins()> source) override;
    const download_handler& download_policy() const { return m_download_handler; }
    void set_print_choice(print_choice choice) override { m_printing.set_choice(std::move(choice)); }
    void printing_dialog(print_choice current, std::function<void(print_choice)> changed) override;
    main_executor& executor() override { return m_executor; }
    void quit() override;

    gtk_printing& printing() { return m_printing; }

    GtkApplication* app() const { return m_app; }
    WebKitWebContext* web_context() const { return m_context.get(); }
    WebKitNetworkSession* network_session() const { return m_session.get(); }
    const application_options& options() const { return m_options; }
    const test_hooks& hooks() const { return m_hooks; }
    gtk_window* find_gtk_window(GtkWindow* gtk);
    gtk_window* find_by_view(WebKitWebView* view);
    // The program's window that has the keyboard focus, itself or through a
    // dialog attached to it; null when none has.
    gtk_window* focused_window();

    // Called by windows.
    void window_destroyed(gtk_window* window);
    // Holds the web view of a window that has closed until the host ends.
    // Its page is closed as soon as the view has left the window; only the
    // object stays. WebKitGTK 2.50 may still run a callback for a closed page
    // that has been in element full screen once every window has gone, and
    // that callback reads the view: freed, it crashed the program.
    void keep_closed_view(gobject_ptr<WebKitWebView> view);
    void window_monitors_changed(const std::string& label);
    void schedule_state_save();
    void save_states_now();
    // Where the bridge hands the pages' command calls (see gtk_bridge.cpp);
    // empty until the program sets it.
    const command_handler& commands() const { return m_command_handler; }
    // A page's window.close(), from the document that the token names: the
    // program closes a popup itself and says so; any other window closes
    // as the engine lets it unless its on_page_close refuses, in which case
    // the close is taken too and goes no further.
    bool close_for_page(std::string_view token);
    void run_menu_item(const std::string& id);
    // A page's notification, shown on the desktop (gtk_notifications.cpp).
    void show_page_notification(WebKitNotification* notification);
    void page_notification_closed(const std::string& id);
    void page_notification_clicked(const std::string& id);
    // Adds the action of a menu item with a check mark; returns its name.
    std::string add_check_action(const std::string& id, bool checked);
    bridge_documents& documents() { return m_documents; }
    // Held by what may outlive the host (a download in progress).
    watched<gtk_host> link() { return {*this, m_life}; }

private:
    void setup_web_session();
    void setup_web_context();
    void enable_spell_checking();
    void setup_network_session();
    void give_notification_origins(WebKitWebContext* context);
    void remove_check_actions();
    void setup_notifications();
    void remove_notifications();

    GtkApplication* m_app;
    application_options m_options;
    test_hooks m_hooks;
    main_executor m_executor;
    // After the executor, whose timers it uses.
    std::unique_ptr<dialog_helper> m_dialogs;
    gobject_ptr<WebKitWebContext> m_context;
    gobject_ptr<WebKitNetworkSession> m_session;
    std::map<std::string, std::unique_ptr<gtk_window>, std::less<>> m_windows;
    std::vector<gobject_ptr<WebKitWebView>> m_closed_views;
    std::optional<window_state_store> m_state_store;
    guint m_state_save_source = 0;
    command_handler m_command_handler;
    download_handler m_download_handler;
    std::function<notification_origins()> m_notification_origins;
    bridge_documents m_documents;
    gtk_printing m_printing;
    liveness m_life;
    gobject_ptr<GSimpleAction> m_menu_action;
    menu_listener m_menu_listener;
    std::vector<std::pair<std::string, gobject_ptr<GSimpleAction>>> m_check_actions;
    // The pages' notifications on the desktop, by their GNotification id.
    std::map<std::string, gobject_ptr<WebKitNotification>> m_notifications;
    unsigned m_last_notification = 0;
    gobject_ptr<GSimpleAction> m_notification_action;
    std::vector<signal_handle> m_signals;
    std::map<int, window_destroyed_listener> m_destroyed_listeners;
    std::map<int, std::function<void(const std::string&)>> m_window_monitor_listeners;
    int m_next_listener = 0;
};

// GLib's default main context as the executor's loop. It holds no state, so
// tasks posted to it may outlive any host.
std::shared_ptr<main_loop> glib_main_loop();


// Pieces of the host kept in files of their own.
void on_download_started(WebKitNetworkSession* session, WebKitDownload* download, gpointer host);
void register_local_scheme(WebKitWebContext* context, const std::string& scheme, asset_source assets);
void install_bridge(WebKitUserContentManager* manager, gtk_host& host);
// Names each document that the window's view commits to the bridge, and
// gives it its token; the window's load-changed handler calls it first.
void note_document(gtk_host& host, gtk_window& window, WebKitLoadEvent event);
std::string gtk_accelerator(const std::string& portable);

std::vector<monitor> list_monitors();
GdkMonitor* find_gdk_monitor(const monitor& wanted);
monitor describe_monitor(GdkMonitor* gdk, GdkMonitor* primary);

}  // namespace halvane::shell::detail

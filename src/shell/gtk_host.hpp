// The declarations that the GTK 4 + WebKitGTK shell's files share: the host,
// its windows and the pieces each file adds. Internal to the shell. Where
// each part of the host is defined:
//   gtk_host.cpp           what it holds, its windows by label, listeners
//   gtk_web_session.cpp    the network session and web context
//   gtk_build_window.cpp   building a window from its options
//   gtk_window.cpp         one window and its web view (gtk_window)
//   gtk_window_states.cpp  the window-state file
//   gtk_monitors.cpp       monitors and their changes
//   gtk_dialogs.cpp        message dialogs
//   gtk_menus.cpp          the menu bar, shortcuts and shell items
//   gtk_desktop.cpp        the user's folders, the system opener, idle
//   gtk_main_loop.cpp      the executor's loop on GLib
//   gtk_bridge.cpp         the command bridge; gtk_downloads.cpp, downloads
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
#include "shell/guarded.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/liveness.hpp"
#include "shell/shell.hpp"
#include "shell/window_state.hpp"

namespace halvane::shell::detail {

class gtk_host;

// The monitors a window's surface has entered and not left, most recent last;
// see gtk_surface_monitors.cpp. Made before the web view goes into the window.
class surface_monitors {
public:
    surface_monitors(GtkWindow* gtk, std::function<void()> changed);
    ~surface_monitors();
    surface_monitors(const surface_monitors&) = delete;
    surface_monitors& operator=(const surface_monitors&) = delete;

    // Those still attached.
    std::vector<GdkMonitor*> monitors() const;

private:
    void connect(GdkSurface* surface);
    void entered(GdkMonitor* monitor);
    void left(GdkSurface* surface, GdkMonitor* monitor);
    void tell();

    std::function<void()> m_changed;
    std::vector<gobject_ptr<GdkMonitor>> m_entered;
    std::vector<signal_handle> m_window_signals;
    std::vector<signal_handle> m_surface_signals;
};

class gtk_window final : public window {
public:
    gtk_window(gtk_host& host, window_options options, WebKitWebView* view, GtkWindow* gtk,
               std::unique_ptr<surface_monitors> monitors);
    ~gtk_window() override;

    const std::string& label() const override { return m_options.label; }
    std::string url() const override;
    std::string title() const override;
    std::expected<void, std::string> navigate(const std::string& url) override;
    std::string committed_url() const override;
    void blank_then_load(const std::string& url, std::chrono::milliseconds pause) override;
    void probe(std::function<void()> answered) override;
    bool page_dialog_open() const override;
    void end_page_process() override;
    void run_script(const std::string& script) override;
    void evaluate(const std::string& body, std::function<void(evaluation)> done) override;
    void set_title(const std::string& title) override;
    void show() override;
    void hide() override;
    void focus() override;
    bool focused_by_operator() const override;
    void unminimize() override;
    void close() override;
    bool is_visible() const override;
    bool is_maximized() const override;
    bool is_fullscreen() const override;
    void toggle_maximize() override;
    void start_drag() override;
    std::expected<void, std::string> fullscreen_on(const monitor& screen) override;
    std::expected<void, std::string> unfullscreen() override;
    std::optional<point> position() const override;
    std::expected<void, std::string> move_to(point where) override;
    std::optional<rect> outer_frame() const override;
    size inner_size() const override;
    void resize(size inner) override;
    std::optional<monitor> current_monitor() const override;

    WebKitWebView* view() const { return m_view; }
    gtk_host& host() const { return m_host; }
    GtkWindow* gtk() const { return m_gtk; }
    const window_options& options() const { return m_options; }
    // Geometry as the window-state file keeps it.
    window_state snapshot_state() const;
    void apply_state(const window_state& state);
    // A popup shows the page's requested size and position once it is ready.
    void on_ready_to_show();
    // The window size that gives the page the given size below the menu bar.
    size window_size_for_page(size page) const;
    // The popup's page has asked to close it (window.close(), which the
    // bridge's scripts hand to the program).
    void close_for_page();
    void on_load_event(WebKitLoadEvent event);
    void on_load_error(const GError* error);
    // A download that this window's web view started.
    void on_download_started();
    // The web process behind the page has ended.
    void on_page_ended(WebKitWebProcessTerminationReason reason);
    // The page asked to print; WebKit shows its print dialog next.
    void on_print(WebKitPrintOperation* operation);
    window_role role() const override { return m_options.role; }
    // The operator has pressed the pointer in the page since the window was last shown.
    bool pressed_since_shown() const { return m_pressed_since_shown; }

private:
    void connect_signals();
    // Keeps a window that the program placed while hidden where it is as it is mapped.
    void keep_place_on_map();
    void remember_press(GtkGestureClick* gesture, double x, double y);
    // An output page that cannot load: black, and loaded again a little later.
    bool on_load_failed(const char* failing_uri, GError* error);
    // Loads the address that blank_then_load waits to load, once its pause
    // has passed and the black page is up (or has had a second to come).
    void load_after_blank();
    void arm_reload_timer(guint milliseconds);

    void close_when_idle();
    // The idle or timeout source of a delayed close: closes the window.
    static gboolean close_from_source(gpointer window);

    gtk_host& m_host;
    window_options m_options;
    WebKitWebView* m_view;  // shown in m_gtk
    // A reference of our own, handed to the host when the window goes.
    gobject_ptr<WebKitWebView> m_view_ref;
    GtkWindow* m_gtk;       // owned by GTK until destroyed
    std::unique_ptr<surface_monitors> m_monitors;
    std::optional<point> m_pending_position;
    bool m_shown = false;
    bool m_pressed_since_shown = false;
    struct press {
        GdkDevice* device = nullptr;
        int button = 0;
        double x = 0, y = 0;
        guint32 time = 0;
    } m_last_press;
    std::vector<signal_handle> m_signals;
    guint m_retry_source = 0;
    // What blank_then_load loads after the black page.
    struct reload_after_blank {
        std::string url;
        bool blank_up = false;    // the black page has committed
        bool pause_over = false;  // the pause has passed
        bool waited = false;      // a second more has been given to the black page
    };
    std::optional<reload_after_blank> m_reload;
    // The print dialog of the page is open.
    bool m_printing = false;
    // Asked by answers that may come after the window has gone.
    liveness m_alive;
    // The main frame's load has started and has not had its answer yet.
    bool m_load_waiting = false;
    // The load ended by turning into a download; whether that has started.
    bool m_becoming_download = false;
    bool m_download_started = false;
    // Its page has closed this popup, which waits hidden for that load.
    bool m_closing = false;
    guint m_close_source = 0;
};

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
    const download_handler& download_policy() const { return m_download_handler; }
    main_executor& executor() override { return m_executor; }
    void quit() override;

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
    // program closes a popup itself and says so; any other window is left
    // to close as the engine lets it.
    bool close_for_page(std::string_view token);
    void run_menu_item(const std::string& id);
    // Adds the action of a menu item with a check mark; returns its name.
    std::string add_check_action(const std::string& id, bool checked);
    bridge_documents& documents() { return m_documents; }
    // Held by what may outlive the host (a download in progress).
    watched<gtk_host> link() { return {*this, m_life}; }

private:
    void setup_web_session();
    void setup_web_context();
    void setup_network_session();
    void remove_check_actions();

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
    bridge_documents m_documents;
    liveness m_life;
    gobject_ptr<GSimpleAction> m_menu_action;
    menu_listener m_menu_listener;
    std::vector<std::pair<std::string, gobject_ptr<GSimpleAction>>> m_check_actions;
    std::vector<signal_handle> m_signals;
    std::map<int, window_destroyed_listener> m_destroyed_listeners;
    std::map<int, std::function<void(const std::string&)>> m_window_monitor_listeners;
    int m_next_listener = 0;
};

// GLib's default main context as the executor's loop. It holds no state, so
// tasks posted to it may outlive any host.
std::shared_ptr<main_loop> glib_main_loop();

// Runs an async function body in a web view's page; hands over its value as JSON text.
void evaluate_in_view(WebKitWebView* view, const std::string& body, std::function<void(window::evaluation)> done);

// Pieces of the host kept in files of their own.
void on_download_started(WebKitNetworkSession* session, WebKitDownload* download, gpointer host);
void register_local_scheme(WebKitWebContext* context, const std::string& scheme, asset_source assets);
void install_bridge(WebKitUserContentManager* manager, gtk_host& host);
// Gives each document loaded in the window's view the token that names the
// window to the bridge; connected through the window's signal list.
void identify_bridge_caller(gtk_window& window, std::vector<signal_handle>& signals);
// Keeps a presentation output's page from drawing anything over the slide or
// taking the window out of full screen, and trims the context menus of the
// other windows to what goes through the program's policies.
void limit_page_interface(gtk_window& window, std::vector<signal_handle>& signals);
std::string gtk_accelerator(const std::string& portable);
// Keeps the window manager from giving the keyboard focus to a window as it
// appears (X11; elsewhere the compositor decides).
void refuse_focus_on_map(GtkWindow* gtk);
std::vector<monitor> list_monitors();
GdkMonitor* find_gdk_monitor(const monitor& wanted);
monitor describe_monitor(GdkMonitor* gdk, GdkMonitor* primary);

}  // namespace halvane::shell::detail

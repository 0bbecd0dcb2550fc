// One top-level window of the GTK shell and its web view: the class, over
// several files that share this header. Internal to the shell.
//   gtk_window.cpp          construction, the widget tree and the signals,
//                           all connected in one place
//   gtk_window_requests.cpp what the page asks through the engine: navigations,
//                           new windows, closing its window, sign-in dialogs
//   gtk_window_methods.cpp  most of the window's methods
//   gtk_window_x11.cpp      geometry through X11: position, moves, frame,
//                           focus and placement on map
//   gtk_window_page.cpp     the page: scripts, the probe, its dialogs and printing
//   gtk_window_bar.cpp      the bars above the page: where the page is, off
//                           the web app, and the program's status bars
//   gtk_window_cover.cpp    the black cover over the page (a blanked output)
//   gtk_window_find.cpp     the find bar: Find… in the page
//   gtk_window_focus.cpp    the keyboard focus going round the page
//   gtk_window_names.cpp    the names of the view and the menu bar for
//                           assistive technology
//   gtk_page_limits.cpp     what a page may put over its window, by role
//   gtk_permissions.cpp     the page's permission requests and queries
//   gtk_surface_monitors.cpp the monitors the window is shown on (Wayland)
//
// The widget tree, made with the window; every place is empty, hidden and
// costs nothing until something is put in it, and the web view never moves:
//   GtkBox (vertical)
//   ├── top bars     a vertical box for bars above the page (a find bar, the
//   │                main window's bar that says where it is)
//   └── GtkOverlay   the web view, and above it:
//       ├── cover    fills the page (an output's black cover)
//       └── notice   a short notice at the bottom (a printing notice)
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/close_after_load.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/liveness.hpp"
#include "shell/reload_after_black.hpp"
#include "shell/shell.hpp"
#include "shell/window_state.hpp"

namespace halvane::shell::detail {

class gtk_host;
class gtk_window;

// The C callbacks of a window's signals, each handing over to one member of
// the window; defined in gtk_window.cpp and, for the page's requests, in
// gtk_window_requests.cpp.
struct window_signals {
    static gtk_window& self(gpointer data);
    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data);
    static GtkWidget* create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data);
    static void close(WebKitWebView*, gpointer data);
    static gboolean authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data);
    static void ready_to_show(WebKitWebView*, gpointer data);
    static void title_changed(WebKitWebView* view, GParamSpec*, gpointer data);
    static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data);
    static void process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);
    static gboolean print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data);
    static void state_changed(GObject*, GParamSpec*, gpointer data);
    static gboolean close_request(GtkWindow*, gpointer data);
    static void destroyed(GtkWidget*, gpointer data);
    static void mapped(GtkWidget*, gpointer data);
    static void pressed(GtkGestureClick* gesture, int, double x, double y, gpointer data);
    // The focus kept in the page (gtk_window_focus.cpp).
    static gboolean key_pressed(GtkEventControllerKey*, guint key, guint, GdkModifierType state, gpointer data);
    static void focus_moved(GObject*, GParamSpec*, gpointer data);
    // The names of the window's widgets (gtk_window_names.cpp).
    static void names_changed(GObject*, GParamSpec*, gpointer data);
    // gtk_permissions.cpp
    static gboolean permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data);
    static gboolean query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data);
    // gtk_notifications.cpp
    static gboolean show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data);
};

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
    // Puts the view into the window's widget tree.
    gtk_window(gtk_host& host, window_options options, WebKitWebView* view, GtkWindow* gtk,
               std::unique_ptr<surface_monitors> monitors);
    ~gtk_window() override;

    const std::string& label() const override { return m_options.label; }
    window_role role() const override { return m_options.role; }
    std::string url() const override;
    std::string title() const override;
    std::expected<void, std::string> navigate(const std::string& url) override;
    std::string committed_url() const override;
    void blank_then_load(const std::string& url, std::chrono::milliseconds pause) override;
    void probe(std::function<void()> answered) override;
    bool page_dialog_open() const override;
    void end_page_process() override;
    void end_page_process_for_load() override;
    void go_back() override;
    void go_forward() override;
    void run_script(const std::string& script) override;
    void set_blanked(bool blanked) override;
    bool blanked() const override { return m_blanked; }
    bool page_muted() const override;
    void show_status_bar(status_bar bar) override;
    void hide_status_bar(const std::string& id) override;
    // Find… (gtk_window_find.cpp): the find bar shown, with the keyboard.
    void open_find_bar();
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
    // For what may outlive the window (a menu item's action, an answer).
    watched<gtk_window> link() { return {*this, m_alive}; }
    // The places of the widget tree (see the top of this file).
    GtkBox* top_bars() const { return m_top_bars; }
    GtkBox* cover() const { return m_cover; }
    GtkBox* notice() const { return m_notice; }
    // Geometry as the window-state file keeps it.
    window_state snapshot_state() const;
    void apply_state(const window_state& state);
    // The window size that gives the page the given size below the menu bar.
    size window_size_for_page(size page) const;
    // The popup's page has asked to close it (window.close(), which the
    // bridge's scripts hand to the program).
    void close_for_page() { m_closing.page_asked_to_close(); }
    // A download that this window's web view started.
    void on_download_started() { m_closing.download_started(); }
    // A short notice at the bottom of the page (a printing notice), in
    // place of any before it: one that `stays` has a button that takes it
    // down, the others go by themselves after a few seconds.
    void show_notice(const std::string& text, bool stays);
    // The origin of the top document; empty while it is not known.
    const std::string& top_origin() const { return m_top_origin; }
    // The operator has pressed the pointer in the page since the window was last shown.
    bool pressed_since_shown() const { return m_pressed_since_shown; }

private:
    friend struct window_signals;
    void build_tree();
    void connect_signals();
    // Every signal of the view and the window, one handler each (gtk_window.cpp).
    void on_load_changed(WebKitLoadEvent event);
    bool on_load_failed(const char* uri, const GError* error);
    void on_page_ended(WebKitWebProcessTerminationReason reason);
    bool on_print(WebKitPrintOperation* operation);
    void on_ready_to_show();
    void on_mapped();
    void on_destroyed();
    // What goes with the window, whether GTK or the program ends it first.
    void on_destroyed_cleanup();
    void remember_press(GtkGestureClick* gesture, double x, double y);
    // Tab past either end of the page goes round it (gtk_window_focus.cpp).
    void keep_focus_in_page();
    void on_focus_moved();
    // Names the view after its page's title and the menu bar "Menu".
    void name_widgets();
    // The page's permission requests (gtk_permissions.cpp).
    void on_permission_request(WebKitPermissionRequest* request);
    void answer_permission(unsigned id, bool granted);
    // Denies those still waiting for an answer and withdraws their questions.
    void withdraw_permission_requests();
    // Keeps a window that the program placed while hidden where it is as it is mapped.
    void keep_place_on_map();
    // The bar that tells where the top document is (gtk_window_bar.cpp).
    void note_top_document();
    void top_origin_known(const std::string& origin);
    void show_location(const std::string& origin);
    void hide_notice(unsigned notice);
    void build_location_bar();
    void tell_location(const std::string& host, const std::string& bold, bool not_secure, const std::string& button);
    // The top area is shown while any of its bars is.
    void update_top_bars();
    void tell_status_bars();

    gtk_host& m_host;
    window_options m_options;
    WebKitWebView* m_view;
    // A reference of our own, handed to the host when the window goes.
    gobject_ptr<WebKitWebView> m_view_ref;
    GtkWindow* m_gtk;  // owned by GTK until destroyed
    GtkBox* m_top_bars = nullptr;
    GtkBox* m_cover = nullptr;
    GtkBox* m_notice = nullptr;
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
    // The direction of the last Tab typed in the page.
    bool m_tab_forward = true;
    // The print dialog of the page is open.
    bool m_printing = false;
    // The location bar's widgets, made when it is first shown.
    struct {
        GtkWidget* bar = nullptr;
        GtkWidget* host = nullptr;
        GtkWidget* not_secure = nullptr;
        GtkWidget* button = nullptr;
    } m_location;
    unsigned m_documents_committed = 0;
    std::string m_top_origin;
    // Counts the notices shown, so that a notice's timer takes down only its own.
    unsigned m_notices = 0;
    // The status bars, in the order first shown; a hidden one is kept for
    // its id's next showing.
    struct status_entry {
        std::string id;
        GtkWidget* bar = nullptr;
        GtkWidget* text = nullptr;
        GtkWidget* button = nullptr;
        std::function<void()> pressed;
    };
    std::vector<std::unique_ptr<status_entry>> m_status_bars;
    // The find bar, made when first opened.
    struct {
        GtkWidget* bar = nullptr;
        GtkWidget* entry = nullptr;
        GtkWidget* matches = nullptr;
    } m_find;
    void build_find_bar();
    void find(bool forward);
    void close_find_bar();
    void show_matches(const std::string& text);
    // The black over the page, made when first asked for.
    GtkWidget* m_black = nullptr;
    bool m_blanked = false;
    // The program ends the page's process for a load of its own.
    bool m_ending_for_load = false;
    // Permission requests waiting for the handler's answer.
    struct pending_permission {
        unsigned id = 0;
        gobject_ptr<WebKitPermissionRequest> request{};
        std::function<void()> withdraw{};
    };
    std::vector<pending_permission> m_pending_permissions;
    unsigned m_last_permission = 0;
    // Asked by answers that may come after the window has gone.
    liveness m_alive;
    reload_after_black m_reload;
    close_after_load m_closing;
};

// Runs an async function body in a web view's page, in the page's own script
// world or in the one named; hands over its value as JSON text.
void evaluate_in_view(WebKitWebView* view, const std::string& body, std::function<void(window::evaluation)> done,
                      const char* world = nullptr);
// The script world in which the program asks a page's process for a sign of
// life or for facts of its document: not the page's own, so nothing the
// page does can answer for it.
inline constexpr const char* probe_world = "halvane-probe";
// Keeps the window manager from giving the keyboard focus to a window as it
// appears (X11; elsewhere the compositor decides).
void refuse_focus_on_map(GtkWindow* gtk);

// What a page may put over its window (gtk_page_limits.cpp): the handlers of
// those signals, connected by the window as its role allows.
namespace page_limits {
gboolean context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer window);
gboolean script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer window);
gboolean option_menu(WebKitWebView*, WebKitOptionMenu* menu, GdkRectangle*, gpointer);
gboolean file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer);
gboolean leave_fullscreen(WebKitWebView*, gpointer);
}  // namespace page_limits

}  // namespace halvane::shell::detail

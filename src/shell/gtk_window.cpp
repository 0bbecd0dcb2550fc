// One top-level window holding one web view: its construction, its widget
// tree and its signals. Every signal of the view and the window has one
// handler, connected in connect_signals in the order written there.
#include "shell/gtk_host.hpp"
#include "shell/window_rules.hpp"

namespace halvane::shell::detail {

namespace {

constexpr const char* black_page =
    "<!DOCTYPE html><html style=\"background:#000\"><body style=\"background:#000\"></body></html>";
constexpr auto retry_failed_load = std::chrono::seconds(3);

// A load that failed, as opposed to one that was stopped or that the
// navigation policy refused.
bool is_failure(const char* uri, const GError* error) {
    return uri && error && !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
           error->domain != WEBKIT_POLICY_ERROR;
}

GtkBox* empty_place(GtkOrientation orientation) {
    GtkWidget* box = gtk_box_new(orientation, 0);
    gtk_widget_set_visible(box, FALSE);
    return GTK_BOX(box);
}

}  // namespace

// The C callbacks of the window's signals: each hands over to one member.
gtk_window& window_signals::self(gpointer data) { return *static_cast<gtk_window*>(data); }

void window_signals::ready_to_show(WebKitWebView*, gpointer data) {
    guarded("showing a popup", [data] { self(data).on_ready_to_show(); });
}

void window_signals::title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    const char* title = webkit_web_view_get_title(view);
    guarded("following a page title", [&] {
        if (self(data).m_options.follow_page_title && title && *title) self(data).set_title(title);
        self(data).name_widgets();
    });
}

void window_signals::load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    guarded("following a load", [&] { self(data).on_load_changed(event); });
}

gboolean window_signals::load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
    return guarded("a failed load", false, [&] { return self(data).on_load_failed(uri, error); });
}

void window_signals::process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    guarded("following the end of a page's process", [&] { self(data).on_page_ended(reason); });
}

gboolean window_signals::print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
    return guarded("a page's print request", TRUE, [&] { return self(data).on_print(operation); });
}

void window_signals::state_changed(GObject*, GParamSpec*, gpointer data) {
    guarded("saving the window state", [data] { self(data).m_host.schedule_state_save(); });
}

// Keep the geometry of a window the user closes, then forget the window.
gboolean window_signals::close_request(GtkWindow*, gpointer data) {
    guarded("saving the window state", [data] { self(data).m_host.save_states_now(); });
    return FALSE;
}

void window_signals::destroyed(GtkWidget*, gpointer data) {
    guarded("forgetting a closed window", [data] { self(data).on_destroyed(); });
}

void window_signals::mapped(GtkWidget*, gpointer data) {
    guarded("placing a window", [data] { self(data).on_mapped(); });
}

void window_signals::pressed(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
    guarded("a press in a page", [&] { self(data).remember_press(gesture, x, y); });
}

gtk_window::gtk_window(gtk_host& host, window_options options, WebKitWebView* view, GtkWindow* gtk,
                       std::unique_ptr<surface_monitors> monitors)
    : m_host(host),
      m_options(std::move(options)),
      m_view(view),
      m_view_ref(gobject_ptr<WebKitWebView>::retain(view)),
      m_gtk(gtk),
      m_monitors(std::move(monitors)),
      m_reload(host.executor(), [this](const std::string& url) { webkit_web_view_load_uri(m_view, url.c_str()); }),
      m_closing(host.executor(), [this] { hide(); }, [this] { close(); }) {
    build_tree();
    connect_signals();
}

gtk_window::~gtk_window() {
    on_destroyed_cleanup();
    if (m_gtk) {
        GtkWindow* gtk = std::exchange(m_gtk, nullptr);
        gtk_window_destroy(gtk);
    }
    m_host.keep_closed_view(std::move(m_view_ref));
}

void gtk_window::build_tree() {
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    m_top_bars = empty_place(GTK_ORIENTATION_VERTICAL);
    gtk_box_append(GTK_BOX(column), GTK_WIDGET(m_top_bars));
    GtkWidget* overlay = gtk_overlay_new();
    gtk_widget_set_vexpand(overlay, TRUE);
    gtk_widget_set_hexpand(overlay, TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(overlay), GTK_WIDGET(m_view));
    m_cover = empty_place(GTK_ORIENTATION_VERTICAL);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(m_cover));
    m_notice = empty_place(GTK_ORIENTATION_HORIZONTAL);
    gtk_widget_set_halign(GTK_WIDGET(m_notice), GTK_ALIGN_CENTER);
    gtk_widget_set_valign(GTK_WIDGET(m_notice), GTK_ALIGN_END);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(m_notice));
    gtk_box_append(GTK_BOX(column), overlay);
    gtk_window_set_child(m_gtk, column);
}

void gtk_window::connect_signals() {
    auto on = [&](gpointer instance, const char* signal, auto callback) {
        m_signals.emplace_back(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), this));
    };
    const page_allowances allowed = allowances_for(m_options.role);
    // The page's requests.
    on(m_view, "decide-policy", &window_signals::decide_policy);
    on(m_view, "create", &window_signals::create);
    on(m_view, "ready-to-show", &window_signals::ready_to_show);
    on(m_view, "close", &window_signals::close);
    on(m_view, "authenticate", &window_signals::authenticate);
    on(m_view, "notify::title", &window_signals::title_changed);
    // Its loads and its process.
    on(m_view, "load-changed", &window_signals::load_changed);
    on(m_view, "load-failed", &window_signals::load_failed);
    on(m_view, "web-process-terminated", &window_signals::process_terminated);
    // What it may put over the window.
    on(m_view, "print", &window_signals::print);
    on(m_view, "context-menu", &page_limits::context_menu);
    if (!allowed.script_dialogs) on(m_view, "script-dialog", &page_limits::script_dialog);
    if (!allowed.option_lists) on(m_view, "show-option-menu", &page_limits::option_menu);
    if (!allowed.file_choosers) on(m_view, "run-file-chooser", &page_limits::file_chooser);
    on(m_view, "permission-request", &window_signals::permission_request);
    on(m_view, "query-permission-state", &window_signals::query_permission_state);
    on(m_view, "show-notification", &window_signals::show_notification);
    if (!allowed.leaves_full_screen) on(m_view, "leave-fullscreen", &page_limits::leave_fullscreen);

    // The window itself.
    for (const char* property : {"notify::default-width", "notify::default-height", "notify::maximized",
                                 "notify::fullscreened", "notify::decorated", "notify::visible"})
        on(m_gtk, property, &window_signals::state_changed);
    on(m_gtk, "close-request", &window_signals::close_request);
    on(m_gtk, "destroy", &window_signals::destroyed);
    on(m_gtk, "map", &window_signals::mapped);

    // The drag strips of the pages ask to move the window after a press; the
    // press is what the window manager needs to start the move. The
    // controller belongs to the web view, which can outlive this window.
    GtkGesture* press = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
    on(press, "pressed", &window_signals::pressed);
    gtk_widget_add_controller(GTK_WIDGET(m_view), GTK_EVENT_CONTROLLER(press));

    keep_focus_in_page();
    // The window's title names its view while the page has none.
    on(m_gtk, "notify::title", &window_signals::names_changed);
}

void gtk_window::on_load_changed(WebKitLoadEvent event) {
    // First the bridge, so that a document is named before anything else
    // hears of its load.
    note_document(m_host, *this, event);
    if (event == WEBKIT_LOAD_STARTED) m_closing.load_started();
    if (event == WEBKIT_LOAD_COMMITTED) {
        // A question about the document before is no longer the page's.
        withdraw_permission_requests();
        m_closing.load_committed();
        m_reload.committed();
        note_top_document();
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    m_closing.load_finished();
    if (m_options.on_load_finished) guarded("the window's load-finished handler", [&] { m_options.on_load_finished(); });
    if (const auto& told = m_host.hooks().load_finished) guarded("the load-finished hook", [&] { told(label()); });
}

bool gtk_window::on_load_failed(const char* uri, const GError* error) {
    // The answer was an attachment: the load ends and a download takes over.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        m_closing.load_became_download();
    if (!is_failure(uri, error)) return false;
    if (m_options.on_load_failed) guarded("the failed-load handler", [&] { m_options.on_load_failed(uri); });
    // An output shows black instead of an error page, and tries again.
    if (!m_options.blank_failed_loads) return false;
    blank_then_load(uri, retry_failed_load);
    return true;
}

void gtk_window::blank_then_load(const std::string& url, std::chrono::milliseconds pause) {
    webkit_web_view_load_alternate_html(m_view, black_page, url.c_str(), nullptr);
    m_reload.start(url, pause);
}

void gtk_window::on_page_ended(WebKitWebProcessTerminationReason reason) {
    // The print dialog, if any, went with the process, and so did the
    // pages that asked for permissions.
    m_printing = false;
    withdraw_permission_requests();
    // The program's own load follows; nothing has to come back.
    if (std::exchange(m_ending_for_load, false) && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (!m_options.on_page_ended) return;
    page_end_reason why = page_end_reason::crashed;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) why = page_end_reason::memory_limit;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) why = page_end_reason::ended_by_program;
    m_options.on_page_ended(why);
}

void gtk_window::on_mapped() {
    m_pressed_since_shown = false;
    // By now the menu bar, if any, is in the window.
    name_widgets();
    if (auto where = std::exchange(m_pending_position, std::nullopt)) (void)move_to(*where);
}

void gtk_window::on_destroyed() {
    on_destroyed_cleanup();
    m_gtk = nullptr;
    m_host.window_destroyed(this);
}

void gtk_window::on_destroyed_cleanup() {
    withdraw_permission_requests();
    m_alive.end();
    m_reload.cancel();
    m_closing.cancel();
    m_signals.clear();
    m_monitors.reset();
}

void gtk_window::remember_press(GtkGestureClick* gesture, double x, double y) {
    m_pressed_since_shown = true;
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(gesture));
    m_last_press.device = gtk_gesture_get_device(GTK_GESTURE(gesture));
    m_last_press.button = static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)));
    m_last_press.time = event ? gdk_event_get_time(event) : GDK_CURRENT_TIME;
    graphene_point_t in_view{static_cast<float>(x), static_cast<float>(y)}, in_window{};
    if (gtk_widget_compute_point(GTK_WIDGET(m_view), GTK_WIDGET(m_gtk), &in_view, &in_window)) {
        m_last_press.x = in_window.x;
        m_last_press.y = in_window.y;
    }
}

}  // namespace halvane::shell::detail

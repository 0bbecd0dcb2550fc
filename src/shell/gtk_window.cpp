// One top-level window holding one web view.
#include <gdk/x11/gdkx.h>
#include <X11/Xutil.h>

#include "shell/gtk_host.hpp"
#include "shell/window_rules.hpp"

namespace halvane::shell::detail {

namespace {

Display* x11_display_of(GtkWindow* gtk) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk));
    return GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

::Window x11_window_of(GtkWindow* gtk) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(gtk));
    return surface && GDK_IS_X11_SURFACE(surface) ? gdk_x11_surface_get_xid(surface) : 0;
}

// Ignores the X errors of the requests made while it lives: a window can
// vanish between two requests (the window manager drops its frame when the
// window is hidden), and GDK ends the program on an unhandled X error.
class x11_error_trap {
public:
    explicit x11_error_trap(GtkWindow* gtk) : m_display(gtk_widget_get_display(GTK_WIDGET(gtk))) {
        gdk_x11_display_error_trap_push(m_display);
    }
    ~x11_error_trap() { gdk_x11_display_error_trap_pop_ignored(m_display); }
    x11_error_trap(const x11_error_trap&) = delete;
    x11_error_trap& operator=(const x11_error_trap&) = delete;

private:
    GdkDisplay* m_display;
};

// The outermost window below the root: the window manager's frame when there
// is one. Its corner is what a move request places, so it is what we keep.
std::optional<rect> x11_frame_rect(Display* dpy, ::Window client) {
    ::Window current = client;
    for (;;) {
        ::Window root = 0, parent = 0;
        c_ptr<::Window, XFree> children;
        unsigned count = 0;
        if (!XQueryTree(dpy, current, &root, &parent, children.out(), &count)) return std::nullopt;
        if (parent == root || parent == 0) break;
        current = parent;
    }
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy, current, &root, &x, &y, &w, &h, &border, &depth)) return std::nullopt;
    return rect{x, y, static_cast<int>(w + 2 * border), static_cast<int>(h + 2 * border)};
}

constexpr const char* black_page =
    "<!DOCTYPE html><html style=\"background:#000\"><body style=\"background:#000\"></body></html>";
constexpr auto retry_failed_load = std::chrono::seconds(3);
// How long the black page may take to come up before the page is loaded anyway.
constexpr guint black_page_grace_ms = 1000;
// The script world in which the program asks a page's process for a sign of
// life: not the page's own, so nothing the page does can answer for it.
constexpr const char* probe_world = "halvane-probe";
// How long a popup that its page has closed is kept, hidden, for a load that
// has not had its answer yet.
constexpr guint closed_popup_load_seconds = 30;

const char* uri_of_action(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto* self = static_cast<gtk_window*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !self->options().on_navigation) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const auto verdict = guarded("the navigation policy", decision::deny,
                                 [&] { return self->options().on_navigation(uri_of_action(action)); });
    if (verdict == decision::allow)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// window.open() and links with a target arrive here; the new-window policy
// decides whether the program opens a window for them.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    auto* self = static_cast<gtk_window*>(data);
    if (!self->options().on_new_window) return nullptr;
    window* built = guarded("the new-window policy", static_cast<window*>(nullptr), [&] {
        return self->options().on_new_window({uri_of_action(action), opener_link{view}});
    });
    if (!built) return nullptr;
    return GTK_WIDGET(static_cast<gtk_window*>(built)->view());
}

// The height the menu bar adds above the web view at this width, so that a
// popup's page gets the viewport it asked for.
int menu_bar_height(GtkWindow* gtk, int width) {
    // The application window adds its menu bar when it is realized.
    gtk_widget_realize(GTK_WIDGET(gtk));
    int height = 0;
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(gtk)); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (!GTK_IS_POPOVER_MENU_BAR(child) || !gtk_widget_get_visible(child)) continue;
        int natural = 0;
        gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, nullptr, &natural, nullptr, nullptr);
        height += natural;
    }
    return height;
}

void on_view_ready(WebKitWebView*, gpointer data) {
    guarded("showing a popup", [data] { static_cast<gtk_window*>(data)->on_ready_to_show(); });
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    const char* title = webkit_web_view_get_title(view);
    if (title && *title) guarded("following a page title", [&] { static_cast<gtk_window*>(data)->set_title(title); });
}

void on_view_close(WebKitWebView*, gpointer data) {
    guarded("closing a window for its page", [data] { static_cast<gtk_window*>(data)->close(); });
}

// A load that failed, as opposed to one that was stopped or that the
// navigation policy refused.
bool is_failure(const char* uri, const GError* error) {
    return uri && error && !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
           error->domain != WEBKIT_POLICY_ERROR;
}

// Every failed load of the main frame. The failure itself is left to the
// handlers after this one, or to the web view.
gboolean note_failed_load(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
    auto* self = static_cast<gtk_window*>(data);
    guarded("following a failed load", [&] { self->on_load_error(error); });
    if (is_failure(uri, error) && self->options().on_load_failed)
        guarded("the failed-load handler", [&] { self->options().on_load_failed(uri); });
    return FALSE;
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    guarded("following the end of a page's process", [&] { static_cast<gtk_window*>(data)->on_page_ended(reason); });
}

gboolean on_print_requested(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
    guarded("following a print dialog", [&] { static_cast<gtk_window*>(data)->on_print(operation); });
    return FALSE;  // WebKit shows its print dialog
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<gtk_window*>(data);
    guarded("following a load", [&] { self->on_load_event(event); });
    if (event == WEBKIT_LOAD_FINISHED)
        if (const auto& told = self->host().hooks().load_finished)
            guarded("the load-finished hook", [&] { told(self->label()); });
}

}  // namespace

// Keeps the window manager from giving the keyboard focus to a window as it
// appears: a user time of 0 says that no user action asked for it.
void refuse_focus_on_map(GtkWindow* gtk) {
    gtk_widget_realize(GTK_WIDGET(gtk));
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(gtk));
    if (surface && GDK_IS_X11_SURFACE(surface)) gdk_x11_surface_set_user_time(surface, 0);
}

gtk_window::gtk_window(gtk_host& host, window_options options, WebKitWebView* view, GtkWindow* gtk,
                       std::unique_ptr<surface_monitors> monitors)
    : m_host(host),
      m_options(std::move(options)),
      m_view(view),
      m_view_ref(gobject_ptr<WebKitWebView>::retain(view)),
      m_gtk(gtk),
      m_monitors(std::move(monitors)) {
    connect_signals();
}

gtk_window::~gtk_window() {
    m_alive.end();
    if (m_retry_source) g_source_remove(std::exchange(m_retry_source, 0));
    if (m_close_source) g_source_remove(std::exchange(m_close_source, 0));
    m_signals.clear();
    m_monitors.reset();
    if (m_gtk) {
        GtkWindow* gtk = std::exchange(m_gtk, nullptr);
        gtk_window_destroy(gtk);
    }
    m_host.keep_closed_view(std::move(m_view_ref));
}

void gtk_window::connect_signals() {
    auto on = [&](gpointer instance, const char* signal, GCallback callback, gpointer data) {
        m_signals.emplace_back(instance, g_signal_connect(instance, signal, callback, data));
    };
    // First, so that a document is named before the window hears of its load.
    identify_bridge_caller(*this, m_signals);
    on(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    on(m_view, "create", G_CALLBACK(on_create), this);
    on(m_view, "ready-to-show", G_CALLBACK(on_view_ready), this);
    on(m_view, "close", G_CALLBACK(on_view_close), this);
    if (m_options.follow_page_title) on(m_view, "notify::title", G_CALLBACK(on_title_changed), this);
    on(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    on(m_view, "load-failed", G_CALLBACK(note_failed_load), this);
    on(m_view, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
    if (allowances_for(m_options.role).printing) on(m_view, "print", G_CALLBACK(on_print_requested), this);
    if (m_options.blank_failed_loads)
        on(m_view, "load-failed",
           G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) -> gboolean {
               return guarded("a failed load", false,
                              [&] { return static_cast<gtk_window*>(data)->on_load_failed(uri, error); });
           }),
           this);

    auto save = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
        guarded("saving the window state", [data] { static_cast<gtk_window*>(data)->m_host.schedule_state_save(); });
    });
    for (const char* property : {"notify::default-width", "notify::default-height", "notify::maximized",
                                 "notify::fullscreened", "notify::decorated", "notify::visible"})
        on(m_gtk, property, save, this);

    // Keep the geometry of a window the user closes, then forget the window.
    on(m_gtk, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
           guarded("saving the window state", [data] { static_cast<gtk_window*>(data)->m_host.save_states_now(); });
           return FALSE;
       }),
       this);
    on(m_gtk, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
           auto* self = static_cast<gtk_window*>(data);
           self->m_alive.end();
           self->m_signals.clear();
           self->m_monitors.reset();
           if (self->m_retry_source) g_source_remove(std::exchange(self->m_retry_source, 0));
           if (self->m_close_source) g_source_remove(std::exchange(self->m_close_source, 0));
           self->m_gtk = nullptr;
           guarded("forgetting a closed window", [self] { self->m_host.window_destroyed(self); });
       }),
       this);
    on(m_gtk, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
           guarded("placing a window", [data] {
               auto* self = static_cast<gtk_window*>(data);
               self->m_pressed_since_shown = false;
               if (auto where = std::exchange(self->m_pending_position, std::nullopt)) (void)self->move_to(*where);
           });
       }),
       this);

    // The drag strips of the pages ask to move the window after a press; the
    // press is what the window manager needs to start the move.
    GtkGesture* press = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
    // The controller belongs to the web view, which can outlive this window.
    on(press, "pressed", G_CALLBACK(+[](GtkGestureClick* g, int, double x, double y, gpointer data) {
           guarded("a press in a page", [&] { static_cast<gtk_window*>(data)->remember_press(g, x, y); });
       }),
       this);
    gtk_widget_add_controller(GTK_WIDGET(m_view), GTK_EVENT_CONTROLLER(press));

    limit_page_interface(*this, m_signals);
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

std::string gtk_window::url() const {
    const char* uri = webkit_web_view_get_uri(m_view);
    return uri ? uri : "";
}

std::string gtk_window::title() const {
    const char* title = m_gtk ? gtk_window_get_title(m_gtk) : nullptr;
    return title ? title : "";
}

std::expected<void, std::string> gtk_window::navigate(const std::string& url) {
    if (url.empty()) return std::unexpected(std::string("cannot navigate to an empty address"));
    webkit_web_view_load_uri(m_view, url.c_str());
    return {};
}

void gtk_window::run_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void evaluate_in_view(WebKitWebView* view, const std::string& body, std::function<void(window::evaluation)> done) {
    auto* stored = new std::function<void(window::evaluation)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(window::evaluation)>> callback(
                static_cast<std::function<void(window::evaluation)>*>(data));
            error_ptr error;
            const auto value = gobject_ptr<JSCValue>::adopt(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            if (!value) {
                const std::string message = message_of(error, "the script failed");
                guarded("a script's answer", [&] { (*callback)(std::unexpected(message)); });
                return;
            }
            const chars_ptr json(jsc_value_is_undefined(value.get()) ? nullptr : jsc_value_to_json(value.get(), 0));
            const std::string text = json ? json.get() : "null";
            guarded("a script's answer", [&] { (*callback)(text); });
        },
        stored);
}

void gtk_window::evaluate(const std::string& body, std::function<void(evaluation)> done) {
    evaluate_in_view(m_view, body, std::move(done));
}

void gtk_window::set_title(const std::string& title) {
    if (m_gtk) gtk_window_set_title(m_gtk, title.c_str());
}

void gtk_window::show() {
    if (!m_gtk) return;
    m_shown = true;
    if (!m_options.take_focus) {
        refuse_focus_on_map(m_gtk);
        gtk_widget_set_visible(GTK_WIDGET(m_gtk), TRUE);
        keep_place_on_map();
        return;
    }
    gtk_window_present(m_gtk);
}

// GTK has just asked for the window to be mapped, with size hints that say
// nothing of its position, and a window manager such as openbox would then
// put it where its own placement says: on the first screen, and full screen
// there. The window manager reads the hints when it handles the map, after
// this change, so the window stays where the program put it while hidden.
void gtk_window::keep_place_on_map() {
    if (!m_options.start_hidden) return;
    Display* dpy = x11_display_of(m_gtk);
    ::Window xid = dpy ? x11_window_of(m_gtk) : 0;
    if (!xid) return;
    x11_error_trap trap(m_gtk);
    // Not yet managed, the window is its own frame.
    const auto at = x11_frame_rect(dpy, xid);
    if (!at) return;
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(dpy, xid, &hints, &supplied);
    hints.flags |= USPosition | PPosition;
    hints.x = at->x;
    hints.y = at->y;
    XSetWMNormalHints(dpy, xid, &hints);
    XFlush(dpy);
}

bool gtk_window::on_load_failed(const char* failing_uri, GError* error) {
    if (!is_failure(failing_uri, error)) return false;
    blank_then_load(failing_uri, retry_failed_load);
    return true;
}

void gtk_window::blank_then_load(const std::string& url, std::chrono::milliseconds pause) {
    if (m_retry_source) g_source_remove(std::exchange(m_retry_source, 0));
    m_reload = reload_after_blank{url};
    webkit_web_view_load_alternate_html(m_view, black_page, url.c_str(), nullptr);
    arm_reload_timer(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(pause.count(), 0)));
}

void gtk_window::arm_reload_timer(guint milliseconds) {
    m_retry_source = g_timeout_add(
        milliseconds,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<gtk_window*>(data);
            self->m_retry_source = 0;
            guarded("loading a page again", [self] {
                if (!self->m_reload) return;
                if (self->m_reload->pause_over) self->m_reload->waited = true;
                self->m_reload->pause_over = true;
                self->load_after_blank();
            });
            return G_SOURCE_REMOVE;
        },
        this);
}

void gtk_window::load_after_blank() {
    if (!m_reload || !m_reload->pause_over) return;
    if (!m_reload->blank_up && !m_reload->waited) {
        // The black page goes first, so that the old picture never stays;
        // a black page that does not come within a second is not waited for.
        if (!m_retry_source) arm_reload_timer(black_page_grace_ms);
        return;
    }
    const std::string url = std::move(m_reload->url);
    m_reload.reset();
    if (m_retry_source) g_source_remove(std::exchange(m_retry_source, 0));
    webkit_web_view_load_uri(m_view, url.c_str());
}

void gtk_window::on_page_ended(WebKitWebProcessTerminationReason reason) {
    // The print dialog, if any, went with the process.
    m_printing = false;
    if (!m_options.on_page_ended) return;
    page_end_reason why = page_end_reason::crashed;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) why = page_end_reason::memory_limit;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) why = page_end_reason::ended_by_program;
    m_options.on_page_ended(why);
}

void gtk_window::on_print(WebKitPrintOperation* operation) {
    m_printing = true;
    // The operation tells when its dialog and its printing are over.
    auto over = G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
        if (auto* self = static_cast<watched<gtk_window>*>(data)->get()) self->m_printing = false;
    });
    connect_with_data(operation, "finished", over, std::make_unique<watched<gtk_window>>(*this, m_alive));
    connect_with_data(operation, "failed", over, std::make_unique<watched<gtk_window>>(*this, m_alive));
}

std::string gtk_window::committed_url() const {
    const auto* document = m_host.documents().current(m_options.label);
    return document ? document->committed_url : std::string();
}

void gtk_window::probe(std::function<void()> answered) {
    struct pending {
        watched<gtk_window> window;
        std::function<void()> answered;
    };
    webkit_web_view_evaluate_javascript(
        m_view, "0", -1, probe_world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<pending> p(static_cast<pending*>(data));
            // Any answer counts, an error too: the process got to the request.
            error_ptr error;
            gobject_ptr<JSCValue>::adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            auto* self = p->window.get();
            if (!self) return;
            // A page that answers runs its script: no print dialog of its own holds it.
            self->m_printing = false;
            guarded("a page's answer", [&] { p->answered(); });
        },
        new pending{{*this, m_alive}, std::move(answered)});
}

bool gtk_window::page_dialog_open() const {
    if (m_printing) return true;
    // WebKit draws a page's alert, confirm and prompt inside the web view, as
    // a child widget of its own type; the view's other children (its input
    // method's text view) are always there.
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(m_view)); child;
         child = gtk_widget_get_next_sibling(child))
        if (g_str_has_prefix(G_OBJECT_TYPE_NAME(child), "WebKitScriptDialog")) return true;
    return false;
}

void gtk_window::end_page_process() { webkit_web_view_terminate_web_process(m_view); }

void gtk_window::hide() {
    if (m_gtk) gtk_widget_set_visible(GTK_WIDGET(m_gtk), FALSE);
}

void gtk_window::focus() {
    if (m_gtk) gtk_window_present(m_gtk);
}

bool gtk_window::focused_by_operator() const { return m_gtk && gtk_window_is_active(m_gtk) && m_pressed_since_shown; }

void gtk_window::unminimize() {
    if (!m_gtk) return;
    // GTK 4 has no explicit un-minimise; presenting a minimised window restores it.
    gtk_window_present(m_gtk);
}

void gtk_window::close() {
    if (m_gtk) gtk_window_close(m_gtk);
}

void gtk_window::close_for_page() {
    // A popup often follows a link to an export and closes itself at once.
    // Until the answer has come, the load may yet turn into a download,
    // which would die with the web view: the popup goes out of sight now and
    // is closed once the load has ended one way or the other.
    if (!m_load_waiting) {
        close_when_idle();
        return;
    }
    if (m_closing) return;
    m_closing = true;
    hide();
    m_close_source = g_timeout_add_seconds(closed_popup_load_seconds, &gtk_window::close_from_source, this);
}

void gtk_window::on_load_event(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) {
        m_load_waiting = true;
        m_becoming_download = m_download_started = false;
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        m_load_waiting = false;
        if (m_reload && !m_reload->blank_up) {
            m_reload->blank_up = true;
            load_after_blank();
        }
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    m_load_waiting = false;
    // A load that became a download ends here too, and its download may
    // not have started yet: closing the web view now would lose it.
    if (m_closing && (!m_becoming_download || m_download_started)) close_when_idle();
}

void gtk_window::on_load_error(const GError* error) {
    // The response was an attachment: the load ends and a download takes over.
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        m_becoming_download = true;
}

void gtk_window::on_download_started() {
    m_download_started = true;
    if (m_closing) close_when_idle();
}

void gtk_window::close_when_idle() {
    // Not from inside a signal of the web view or of its content manager,
    // which go on using the view after their handlers have run.
    if (m_close_source) g_source_remove(m_close_source);
    m_close_source = g_idle_add(&gtk_window::close_from_source, this);
}

gboolean gtk_window::close_from_source(gpointer data) {
    auto* self = static_cast<gtk_window*>(data);
    self->m_close_source = 0;
    guarded("closing a window for its page", [self] { self->close(); });
    return G_SOURCE_REMOVE;
}

bool gtk_window::is_visible() const { return m_gtk && gtk_widget_get_visible(GTK_WIDGET(m_gtk)); }
bool gtk_window::is_maximized() const { return m_gtk && gtk_window_is_maximized(m_gtk); }
bool gtk_window::is_fullscreen() const { return m_gtk && gtk_window_is_fullscreen(m_gtk); }

void gtk_window::toggle_maximize() {
    if (!m_gtk) return;
    if (gtk_window_is_maximized(m_gtk))
        gtk_window_unmaximize(m_gtk);
    else
        gtk_window_maximize(m_gtk);
}

void gtk_window::start_drag() {
    if (!m_gtk || !m_last_press.device) return;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(m_gtk));
    if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), m_last_press.device, m_last_press.button, m_last_press.x,
                            m_last_press.y, m_last_press.time);
}

std::expected<void, std::string> gtk_window::fullscreen_on(const monitor& screen) {
    if (!m_gtk) return std::unexpected(std::string("the window is closed"));
    GdkMonitor* gdk = find_gdk_monitor(screen);
    if (!gdk) return std::unexpected(std::string("that screen is not attached"));
    gtk_window_fullscreen_on_monitor(m_gtk, gdk);
    return {};
}

std::expected<void, std::string> gtk_window::unfullscreen() {
    if (!m_gtk) return std::unexpected(std::string("the window is closed"));
    gtk_window_unfullscreen(m_gtk);
    return {};
}

std::optional<point> gtk_window::position() const {
    if (!m_gtk) return std::nullopt;
    Display* dpy = x11_display_of(m_gtk);
    ::Window xid = x11_window_of(m_gtk);
    if (!dpy || !xid) return std::nullopt;
    x11_error_trap trap(m_gtk);
    auto frame = x11_frame_rect(dpy, xid);
    if (!frame) return std::nullopt;
    return point{frame->x, frame->y};
}

std::optional<rect> gtk_window::outer_frame() const {
    if (!m_gtk || !gtk_widget_get_mapped(GTK_WIDGET(m_gtk))) return std::nullopt;
    Display* dpy = x11_display_of(m_gtk);
    ::Window xid = x11_window_of(m_gtk);
    if (!dpy || !xid) return std::nullopt;
    x11_error_trap trap(m_gtk);
    return x11_frame_rect(dpy, xid);
}

std::expected<void, std::string> gtk_window::move_to(point where) {
    if (!m_gtk) return std::unexpected(std::string("the window is closed"));
    Display* dpy = x11_display_of(m_gtk);
    if (!dpy) return std::unexpected(std::string("this windowing system does not let programs place windows"));
    if (!gtk_widget_get_mapped(GTK_WIDGET(m_gtk)) && m_options.start_hidden) {
        // A window that the program shows itself is put in place before it
        // appears, never after.
        gtk_widget_realize(GTK_WIDGET(m_gtk));
        if (::Window unmapped = x11_window_of(m_gtk)) {
            x11_error_trap trap(m_gtk);
            XMoveWindow(dpy, unmapped, where.x, where.y);
        }
        return {};
    }
    ::Window xid = x11_window_of(m_gtk);
    if (!xid || !gtk_widget_get_mapped(GTK_WIDGET(m_gtk))) {
        m_pending_position = where;  // placed once the window is on screen
        return {};
    }
    x11_error_trap trap(m_gtk);
    XMoveWindow(dpy, xid, where.x, where.y);
    XFlush(dpy);
    return {};
}

size gtk_window::inner_size() const {
    if (!m_gtk) return {};
    return {gtk_widget_get_width(GTK_WIDGET(m_gtk)), gtk_widget_get_height(GTK_WIDGET(m_gtk))};
}

void gtk_window::resize(size inner) {
    if (m_gtk) gtk_window_set_default_size(m_gtk, inner.width, inner.height);
}

std::optional<monitor> gtk_window::current_monitor() const {
    if (!m_gtk) return std::nullopt;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(m_gtk));
    if (!surface) return std::nullopt;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_gtk));
    if (!GDK_IS_X11_DISPLAY(display)) {
        // GDK's monitor "at" a Wayland surface is a guess (the first monitor
        // when it cannot tell); the compositor's enter and leave are not.
        if (!m_monitors) return std::nullopt;
        const auto on = m_monitors->monitors();
        if (on.empty()) return std::nullopt;
        return describe_monitor(on.back(), nullptr);
    }
    GdkMonitor* gdk = gdk_display_get_monitor_at_surface(display, surface);
    if (!gdk) return std::nullopt;
    return describe_monitor(gdk, gdk_x11_display_get_primary_monitor(display));
}

window_state gtk_window::snapshot_state() const {
    window_state state;
    gtk_window_get_default_size(m_gtk, &state.width, &state.height);
    state.position = position();
    state.maximized = is_maximized();
    state.fullscreen = is_fullscreen();
    state.visible = is_visible();
    state.decorated = gtk_window_get_decorated(m_gtk);
    return state;
}

void gtk_window::apply_state(const window_state& state) {
    if (state.width > 0 && state.height > 0) gtk_window_set_default_size(m_gtk, state.width, state.height);
    gtk_window_set_decorated(m_gtk, state.decorated);
    if (state.maximized) gtk_window_maximize(m_gtk);
    if (state.fullscreen) gtk_window_fullscreen(m_gtk);
    if (state.position) m_pending_position = state.position;
    // A window saved as hidden is still shown: a window that never appears
    // after a restart cannot be got back by the user.
}

size gtk_window::window_size_for_page(size page) const {
    if (!m_gtk) return page;
    return {page.width, page.height + menu_bar_height(m_gtk, page.width)};
}

void gtk_window::on_ready_to_show() {
    if (m_shown) return;  // WebKit may say so twice
    WebKitWindowProperties* properties = webkit_web_view_get_window_properties(m_view);
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(properties, &geometry);
    // The page asks for the size of its viewport; the window adds its menu bar.
    if (geometry.width > 0 && geometry.height > 0) {
        const size outer = window_size_for_page({geometry.width, geometry.height});
        gtk_window_set_default_size(m_gtk, outer.width, outer.height);
    }
    if (auto where = requested_popup_position({geometry.x, geometry.y})) m_pending_position = where;
    show();
}

}  // namespace halvane::shell::detail

// The host: windows by label, web context and network session, paths,
// the system opener, dialogs and the main-thread queue.
#include "shell/gtk_host.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <thread>
#include <utility>

#include "files/replace_file.hpp"
#include "shell/window_labels.hpp"

namespace halvane::shell::detail {

namespace {

std::filesystem::path user_data_root() { return std::filesystem::path(g_get_user_data_dir()); }

std::filesystem::path user_cache_folder(const std::string& app_id) {
    return std::filesystem::path(g_get_user_cache_dir()) / app_id;
}

// WebKit keeps cookies, storage and caches beside the offline files: all of
// it is the user's alone, made so before WebKit creates anything there.
void make_private(const std::filesystem::path& folder) {
    if (auto made = files::ensure_private_folder(folder); !made)
        std::fprintf(stderr, "[shell] cannot make %s private: %s\n", folder.c_str(), made.error().c_str());
}

}  // namespace

gtk_host::gtk_host(GtkApplication* app, application_options options)
    : m_app(app), m_options(std::move(options)), m_executor(glib_main_loop()) {
    if (auto dir = app_data_dir()) {
        make_private(*dir);
        make_private(*dir / "offline");
    }
    make_private(user_cache_folder(m_options.app_id));
    setup_network_session();
    setup_web_context();
    if (auto dir = app_data_dir()) {
        m_state_store.emplace(*dir / "window-state.json");
        m_state_store->load();
    }
}

gtk_host::~gtk_host() {
    m_executor.stop();
    if (m_menu_action &&
        g_action_map_lookup_action(G_ACTION_MAP(m_app), "menu") == G_ACTION(m_menu_action.get()))
        g_action_map_remove_action(G_ACTION_MAP(m_app), "menu");
    if (m_state_save_source) g_source_remove(m_state_save_source);
    m_signals.clear();
    m_windows.clear();
}

void gtk_host::setup_network_session() {
    auto data = user_data_root() / m_options.app_id / "webkit";
    auto cache = user_cache_folder(m_options.app_id) / "webkit";
    m_session = gobject_ptr<WebKitNetworkSession>::adopt(
        webkit_network_session_new(data.string().c_str(), cache.string().c_str()));
    // Signed-in sessions of the web app survive a restart.
    auto cookies = data / "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(m_session.get()),
                                                 cookies.string().c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    if (m_options.proxy_url) {
        WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(m_options.proxy_url->c_str(), nullptr);
        webkit_network_session_set_proxy_settings(m_session.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
        webkit_network_proxy_settings_free(proxy);
    }
    if (m_options.accept_any_certificate)
        webkit_network_session_set_tls_errors_policy(m_session.get(), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    m_signals.emplace_back(m_session.get(), g_signal_connect(m_session.get(), "download-started",
                                                             G_CALLBACK(on_download_started), this));
}

void gtk_host::setup_web_context() {
    // A page that grows without bound is ended by WebKit, with a reason the
    // program can act on, before the system's out-of-memory killer picks a
    // process of its own choosing. The limit is set once, when the context
    // is made.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    if (m_options.page_memory_limit_mib > 0) {
        webkit_memory_pressure_settings_set_memory_limit(memory, m_options.page_memory_limit_mib);
        webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
        // Every 5 s rather than WebKit's 30: a runaway page can take a lot
        // of memory in half a minute.
        webkit_memory_pressure_settings_set_poll_interval(memory, 5.0);
    }
    m_context = gobject_ptr<WebKitWebContext>::adopt(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr)));
    webkit_memory_pressure_settings_free(memory);
    if (!m_options.local_scheme.empty()) {
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, m_options.local_scheme.c_str());
        // As a local scheme, no page of another scheme can link to, load or
        // navigate to the embedded pages: only the program's own loads and
        // the embedded pages themselves reach them.
        webkit_security_manager_register_uri_scheme_as_local(security, m_options.local_scheme.c_str());
        register_local_scheme(m_context.get(), m_options.local_scheme, m_options.assets);
    }
}

window* gtk_host::find_window(std::string_view label) {
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

gtk_window* gtk_host::find_gtk_window(GtkWindow* gtk) {
    for (auto& [label, w] : m_windows)
        if (w->gtk() == gtk) return w.get();
    return nullptr;
}

gtk_window* gtk_host::find_by_view(WebKitWebView* view) {
    for (auto& [label, w] : m_windows)
        if (w->view() == view) return w.get();
    return nullptr;
}

// The window the operator is in: the one that has the keyboard focus, or
// the window of a dialog that has it. GTK's own "active window" of the
// application is the newest window until another one takes the focus, and
// an output never does, so it is not asked. An output with the focus is the
// operator's only once they have pressed the pointer in it since it was
// shown: a window manager may give a new output the focus by itself. With no
// such window, the main window.
gtk_window* gtk_host::operator_window() {
    for (GList* item = gtk_application_get_windows(m_app); item; item = item->next) {
        auto* gtk = GTK_WINDOW(item->data);
        if (!gtk_window_is_active(gtk)) continue;
        gtk_window* focused = find_gtk_window(gtk);
        if (!focused)
            if (GtkWindow* parent = gtk_window_get_transient_for(gtk)) focused = find_gtk_window(parent);
        if (focused && (!focused->is_presentation() || focused->pressed_since_shown())) return focused;
        break;
    }
    return static_cast<gtk_window*>(find_window(main_window_label));
}

std::expected<window*, std::string> gtk_host::build_window(window_options options) {
    if (options.label.empty()) return std::unexpected(std::string("a window needs a label"));
    if (m_windows.contains(options.label))
        return std::unexpected("a window labelled \"" + options.label + "\" already exists");

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    if (!options.init_script.empty()) {
        WebKitUserScript* script =
            webkit_user_script_new(options.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }
    install_bridge(manager, *this);
    if (options.hide_pointer) {
        WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
            "html, body, *, *::before, *::after { cursor: none !important; }", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(manager, sheet);
        webkit_user_style_sheet_unref(sheet);
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    auto* related = static_cast<WebKitWebView*>(options.opener.related_view);
    WebKitWebView* view;
    if (related) {
        // Sharing the opener's web process keeps window.opener and postMessage working.
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                            manager, "settings", settings, nullptr));
    } else {
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "network-session",
                                            m_session.get(), "user-content-manager", manager, "settings", settings,
                                            nullptr));
    }
    g_object_unref(manager);
    g_object_unref(settings);
    identify_bridge_caller(view, *this);

    GtkWindow* gtk = GTK_WINDOW(gtk_application_window_new(m_app));
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(gtk), options.menu_bar);
    gtk_window_set_title(gtk, options.title.c_str());
    gtk_window_set_resizable(gtk, options.resizable);
    gtk_window_set_decorated(gtk, options.decorated);
    if (!options.take_focus) gtk_widget_set_focusable(GTK_WIDGET(view), FALSE);
    if (options.hide_pointer) gtk_widget_set_cursor_from_name(GTK_WIDGET(gtk), "none");
    if (options.blank_failed_loads) {
        const GdkRGBA black{0, 0, 0, 1};
        webkit_web_view_set_background_color(view, &black);
    }
    if (options.min_size) gtk_widget_set_size_request(GTK_WIDGET(view), options.min_size->width, options.min_size->height);
    // Before the web view goes in, so that the window's own watch of its
    // monitors sees every change before WebKit's does (gtk_surface_monitors.cpp).
    auto shown_on = std::make_unique<surface_monitors>(gtk, [this, label = options.label] {
        window_monitors_changed(label);
    });
    gtk_window_set_child(gtk, GTK_WIDGET(view));

    auto owned = std::make_unique<gtk_window>(*this, std::move(options), view, gtk, std::move(shown_on));
    gtk_window* result = owned.get();
    m_windows.emplace(result->label(), std::move(owned));

    const auto& opts = result->options();
    // The first size is the page's; the window adds its menu bar on top. A
    // saved size is the window's own and is taken as it is. A popup learns
    // its page's size only when WebKit says it is ready, and measuring the
    // menu bar realizes the window, after which WebKit's size would no longer
    // take; so a popup starts at the plain size.
    const size page_size = opts.inner_size.value_or(size{800, 600});
    const size first_size = related || !opts.menu_bar ? page_size : result->window_size_for_page(page_size);
    window_state state;
    state.width = first_size.width;
    state.height = first_size.height;
    state.position = opts.position;
    if (m_state_store && opts.remember_state)
        if (auto saved = m_state_store->find(opts.label)) {
            state = *saved;
            if (state.position && !position_on_monitors(*state.position, monitors())) state.position.reset();
        }
    result->apply_state(state);

    if (!related) {
        if (!opts.url.empty()) webkit_web_view_load_uri(view, opts.url.c_str());
        if (!opts.start_hidden) result->show();
    }
    // A popup is shown when WebKit says it is ready, with the page's geometry.
    return result;
}

void gtk_host::window_destroyed(gtk_window* window) {
    auto it = m_windows.find(window->label());
    if (it != m_windows.end() && it->second.get() == window) {
        const std::string label = window->label();
        m_documents.closed(label);
        auto keep = std::move(it->second);
        m_windows.erase(it);
        keep.reset();
        // Listeners may close other windows, which comes back here.
        const auto listeners = m_destroyed_listeners;
        for (const auto& [id, listener] : listeners)
            guarded("the window-destroyed handler", [&] { listener(label); });
    }
}

connection gtk_host::on_window_destroyed(std::function<void(const std::string& label)> callback) {
    const int id = ++m_next_listener;
    m_destroyed_listeners.emplace(id, std::move(callback));
    return connection([link = std::weak_ptr<gtk_host*>(m_liveness), id] {
        if (auto alive = link.lock()) (*alive)->m_destroyed_listeners.erase(id);
    });
}

connection gtk_host::on_window_monitors_changed(std::function<void(const std::string& label)> callback) {
    const int id = ++m_next_listener;
    m_window_monitor_listeners.emplace(id, std::move(callback));
    return connection([link = std::weak_ptr<gtk_host*>(m_liveness), id] {
        if (auto alive = link.lock()) (*alive)->m_window_monitor_listeners.erase(id);
    });
}

void gtk_host::window_monitors_changed(const std::string& label) {
    const auto listeners = m_window_monitor_listeners;
    for (const auto& [id, listener] : listeners)
        guarded("the window-monitors handler", [&] { listener(label); });
}

connection gtk_host::inhibit_idle(const std::string& reason) {
    GtkWindow* parent = nullptr;
    if (auto* main = static_cast<gtk_window*>(find_window(main_window_label))) parent = main->gtk();
    const guint cookie = gtk_application_inhibit(m_app, parent, GTK_APPLICATION_INHIBIT_IDLE, reason.c_str());
    if (cookie == 0) return {};
    return connection([app = gobject_ptr<GtkApplication>::retain(m_app), cookie] {
        gtk_application_uninhibit(app.get(), cookie);
    });
}

void gtk_host::schedule_state_save() {
    if (m_state_save_source || !m_state_store) return;
    m_state_save_source = g_timeout_add(
        400,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<gtk_host*>(data);
            self->m_state_save_source = 0;
            guarded("saving the window state", [self] { self->save_states_now(); });
            return G_SOURCE_REMOVE;
        },
        this);
}

void gtk_host::save_states_now() {
    if (!m_state_store) return;
    for (auto& [label, w] : m_windows)
        if (w->options().remember_state && gtk_widget_get_realized(GTK_WIDGET(w->gtk())))
            m_state_store->put(label, w->snapshot_state());
    if (auto failure = m_state_store->save())
        std::fprintf(stderr, "[window-state] cannot save %s: %s\n", m_state_store->file().c_str(), failure->c_str());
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
                monitor.get(), g_signal_connect(monitor.get(), "notify", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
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
    watch->list_changed = signal_handle(
        model, g_signal_connect(model, "items-changed", G_CALLBACK(+[](GListModel* list, guint, guint, guint, gpointer data) {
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

void gtk_host::open_with_system(const std::string& url) {
    if (m_options.system_opener) {
        m_options.system_opener(url);
        return;
    }
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

dialog_closer gtk_host::message_dialog(dialog_options options, dialog_answer answer) {
    // A dialog is never drawn over what the congregation sees.
    auto* parent = static_cast<gtk_window*>(find_window(options.parent_label));
    if (!parent || parent->is_presentation()) parent = static_cast<gtk_window*>(find_window(main_window_label));
    GtkMessageType type = GTK_MESSAGE_INFO;
    switch (options.kind) {
        case dialog_kind::info: type = GTK_MESSAGE_INFO; break;
        case dialog_kind::warning: type = GTK_MESSAGE_WARNING; break;
        case dialog_kind::error: type = GTK_MESSAGE_ERROR; break;
        case dialog_kind::question: type = GTK_MESSAGE_QUESTION; break;
    }
    GtkWidget* dialog = gtk_message_dialog_new(parent ? parent->gtk() : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                               GTK_BUTTONS_NONE, "%s", options.title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    if (options.buttons.empty()) options.buttons.push_back("OK");
    for (size_t i = 0; i < options.buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons[i].c_str(), static_cast<int>(i));
    gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
    // Answered exactly once: with the button chosen, or with -1 when the
    // dialog goes without one, as it does with its parent window.
    struct pending {
        dialog_answer callback;
        std::shared_ptr<GtkWidget*> widget;
        void give(int button) {
            guarded("a dialog's answer", [&] {
                if (auto once = std::exchange(callback, {})) once(button);
            });
        }
    };
    auto* stored = new pending{std::move(answer), std::make_shared<GtkWidget*>(dialog)};
    std::weak_ptr<GtkWidget*> open_dialog = stored->widget;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                         static_cast<pending*>(data)->give(response >= 0 ? response : -1);
                         gtk_window_destroy(GTK_WINDOW(d));
                     }),
                     stored);
    g_signal_connect_data(
        dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            auto* p = static_cast<pending*>(data);
            *p->widget = nullptr;
            p->give(-1);
        }),
        stored, +[](gpointer data, GClosure*) { delete static_cast<pending*>(data); }, GConnectFlags{});
    gtk_window_present(GTK_WINDOW(dialog));
    if (options.default_button >= 0 && options.default_button < static_cast<int>(options.buttons.size())) {
        // Return chooses the default button: it is the dialog's default and holds the focus.
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), options.default_button);
        if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), options.default_button))
            gtk_widget_grab_focus(button);
    }
    if (m_options.dialog_shown) {
        const application_options::shown_dialog shown{
            options,
            [open_dialog](int button) {
                if (auto widget = open_dialog.lock(); widget && *widget) gtk_dialog_response(GTK_DIALOG(*widget), button);
            },
            [open_dialog] {
                auto widget = open_dialog.lock();
                return widget && *widget;
            }};
        guarded("the dialog-shown handler", [&] { m_options.dialog_shown(shown); });
    }
    return [open_dialog] {
        if (auto widget = open_dialog.lock(); widget && *widget) gtk_window_destroy(GTK_WINDOW(*widget));
    };
}

std::expected<std::filesystem::path, std::string> gtk_host::app_data_dir() {
    auto root = user_data_root();
    if (root.empty()) return std::unexpected(std::string("cannot find the user's data folder"));
    return root / m_options.app_id;
}

std::expected<std::filesystem::path, std::string> gtk_host::download_dir() {
    const char* home = g_get_home_dir();
    // The desktop's download folder, unless it is missing or is the home
    // folder itself (the freedesktop way to switch the Downloads folder off):
    // a download never lands beside the user's start-up files.
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) {
        struct stat folder {}, home_folder {};
        const bool is_folder = ::stat(dir, &folder) == 0 && S_ISDIR(folder.st_mode);
        const bool is_home = home && *home && ::stat(home, &home_folder) == 0 &&
                             folder.st_dev == home_folder.st_dev && folder.st_ino == home_folder.st_ino;
        if (is_folder && !is_home) return std::filesystem::path(dir);
    }
    // Otherwise, follow the common convention.
    if (!home || !*home) return std::unexpected(std::string("cannot find the user's download folder"));
    auto dir = std::filesystem::path(home) / "Downloads";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    return dir;
}

std::vector<menu> gtk_host::default_menus() { return standard_menus(); }

void gtk_host::set_menus(std::vector<menu> menus, menu_listener listener) {
    m_menu_listener = std::move(listener);
    install_menus(*this, menus);
}

void gtk_host::run_menu_item(const std::string& id) {
    gtk_window* front = operator_window();
    // An output the operator has clicked can only be closed: what the
    // congregation sees stays full screen, at its size, with its page as it is.
    gtk_window* changeable = front && !front->is_presentation() ? front : nullptr;
    auto editing = [&](const char* command) {
        if (changeable) webkit_web_view_execute_editing_command(changeable->view(), command);
    };
    if (id == "shell:quit") {
        save_states_now();
        g_application_quit(G_APPLICATION(m_app));
    } else if (id == "shell:close_window") {
        // Closing an output forgets its screen, as "Close Outputs" does.
        if (front) front->close();
    } else if (id == "shell:minimize") {
        if (changeable) gtk_window_minimize(changeable->gtk());
    } else if (id == "shell:fullscreen") {
        if (changeable) {
            if (changeable->is_fullscreen()) gtk_window_unfullscreen(changeable->gtk());
            else gtk_window_fullscreen(changeable->gtk());
        }
    } else if (id == "shell:undo") {
        editing(WEBKIT_EDITING_COMMAND_UNDO);
    } else if (id == "shell:redo") {
        editing(WEBKIT_EDITING_COMMAND_REDO);
    } else if (id == "shell:cut") {
        editing(WEBKIT_EDITING_COMMAND_CUT);
    } else if (id == "shell:copy") {
        editing(WEBKIT_EDITING_COMMAND_COPY);
    } else if (id == "shell:paste") {
        editing(WEBKIT_EDITING_COMMAND_PASTE);
    } else if (id == "shell:select_all") {
        editing(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    } else if (id == "shell:zoom_in" || id == "shell:zoom_out" || id == "shell:zoom_reset") {
        if (changeable) {
            double level = webkit_web_view_get_zoom_level(changeable->view());
            level = id == "shell:zoom_in" ? level * 1.1 : id == "shell:zoom_out" ? level / 1.1 : 1.0;
            webkit_web_view_set_zoom_level(changeable->view(), level);
        }
    } else if (id == "shell:about") {
        const char* name = g_get_application_name();
        message_dialog({front ? front->label() : "", dialog_kind::info, name ? name : "About", "", {}}, {});
    } else if (m_menu_listener) {
        m_menu_listener(id);
    }
}

void gtk_host::set_command_handler(command_handler handler) { m_command_handler = std::move(handler); }

void gtk_host::set_download_handler(download_handler handler) { m_download_handler = std::move(handler); }

namespace {

class glib_loop final : public main_loop {
public:
    glib_loop() : m_main(std::this_thread::get_id()) {}

    void post(std::function<void()> task) override {
        auto* stored = new std::function<void()>(std::move(task));
        g_idle_add_full(G_PRIORITY_DEFAULT, &run_once, stored, &forget);
    }

    std::function<void()> post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
        auto* stored = new std::function<void()>(std::move(task));
        GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
        g_source_set_callback(source, &run_once, stored, &forget);
        g_source_attach(source, nullptr);
        // The source is kept until the timer is cancelled or dropped.
        return [source] {
            g_source_destroy(source);
            g_source_unref(source);
        };
    }

    bool on_main_thread() const override { return std::this_thread::get_id() == m_main; }

private:
    static gboolean run_once(gpointer data) {
        guarded("a task on the main thread", [data] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
    }
    static void forget(gpointer data) { delete static_cast<std::function<void()>*>(data); }

    std::thread::id m_main;
};

}  // namespace

std::shared_ptr<main_loop> glib_main_loop() {
    // Made on the main thread, the first time a host is built.
    static const std::shared_ptr<main_loop> loop = std::make_shared<glib_loop>();
    return loop;
}

void gtk_host::quit() {
    save_states_now();
    g_application_quit(G_APPLICATION(m_app));
}

}  // namespace halvane::shell::detail

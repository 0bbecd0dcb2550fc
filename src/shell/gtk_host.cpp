// The host itself: what it holds, the windows it has built (found by label,
// by GTK window or by web view, and forgotten when they go), which of them
// the operator is in, and who hears when one goes or changes monitors. Its
// other calls each live in a file of their own, named in gtk_host.hpp.
#include "shell/gtk_host.hpp"

#include <utility>

namespace halvane::shell::detail {

gtk_host::gtk_host(GtkApplication* app, application_options options, test_hooks hooks)
    : m_app(app),
      m_options(std::move(options)),
      m_hooks(std::move(hooks)),
      m_executor(glib_main_loop()),
      m_dialogs(std::make_unique<dialog_helper>(*this, [this](window* parent, const dialog_options& o,
                                                               dialog_answer a) {
          return present_dialog(parent, o, std::move(a));
      })) {
    setup_web_session();
    setup_notifications();
    if (auto dir = app_data_dir()) {
        m_state_store.emplace(*dir / "window-state.json");
        m_state_store->load();
    }
}

gtk_host::~gtk_host() {
    m_executor.stop();
    remove_check_actions();
    remove_notifications();
    if (m_menu_action && g_action_map_lookup_action(G_ACTION_MAP(m_app), "menu") == G_ACTION(m_menu_action.get()))
        g_action_map_remove_action(G_ACTION_MAP(m_app), "menu");
    if (m_state_save_source) g_source_remove(m_state_save_source);
    m_signals.clear();
    m_windows.clear();
    m_closed_views.clear();
}

namespace {

// Closes the page of a view that has left its window: the view's own
// dispose, which GTK would have run when it let the view go.
gboolean close_page_once_unparented(gpointer view) {
    if (gtk_widget_get_parent(GTK_WIDGET(view))) return G_SOURCE_CONTINUE;
    g_object_run_dispose(G_OBJECT(view));
    return G_SOURCE_REMOVE;
}

}  // namespace

void gtk_host::keep_closed_view(gobject_ptr<WebKitWebView> view) {
    if (!view) return;
    // GTK lets go of the view when it disposes the window, which is at once
    // unless something still holds the window; then a moment later.
    if (close_page_once_unparented(view.get()) == G_SOURCE_CONTINUE)
        g_timeout_add_full(G_PRIORITY_DEFAULT, 50, close_page_once_unparented, g_object_ref(view.get()), g_object_unref);
    m_closed_views.push_back(std::move(view));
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

std::vector<window*> gtk_host::windows() {
    std::vector<window*> all;
    for (auto& [label, w] : m_windows) all.push_back(w.get());
    return all;
}

// GTK's own "active window" of the application is the newest window until
// another one takes the focus, and an output never does, so it is not asked:
// the window that is active is.
gtk_window* gtk_host::focused_window() {
    for (GList* item = gtk_application_get_windows(m_app); item; item = item->next) {
        auto* gtk = GTK_WINDOW(item->data);
        if (!gtk_window_is_active(gtk)) continue;
        if (gtk_window* focused = find_gtk_window(gtk)) return focused;
        if (GtkWindow* parent = gtk_window_get_transient_for(gtk)) return find_gtk_window(parent);
        return nullptr;
    }
    return nullptr;
}

void gtk_host::window_destroyed(gtk_window* window) {
    auto it = m_windows.find(window->label());
    if (it != m_windows.end() && it->second.get() == window) {
        const std::string label = window->label();
        const window_role role = window->role();
        m_documents.closed(label);
        auto keep = std::move(it->second);
        m_windows.erase(it);
        keep.reset();
        // Listeners may close other windows, which comes back here.
        const auto listeners = m_destroyed_listeners;
        for (const auto& [id, listener] : listeners) guarded("the window-destroyed handler", [&] { listener(label, role); });
    }
}

connection gtk_host::on_window_destroyed(window_destroyed_listener callback) {
    const int id = ++m_next_listener;
    m_destroyed_listeners.emplace(id, std::move(callback));
    return connection([host = link(), id] {
        if (auto* alive = host.get()) alive->m_destroyed_listeners.erase(id);
    });
}

connection gtk_host::on_window_monitors_changed(std::function<void(const std::string& label)> callback) {
    const int id = ++m_next_listener;
    m_window_monitor_listeners.emplace(id, std::move(callback));
    return connection([host = link(), id] {
        if (auto* alive = host.get()) alive->m_window_monitor_listeners.erase(id);
    });
}

void gtk_host::window_monitors_changed(const std::string& label) {
    const auto listeners = m_window_monitor_listeners;
    for (const auto& [id, listener] : listeners) guarded("the window-monitors handler", [&] { listener(label); });
}

void gtk_host::set_command_handler(command_handler handler) { m_command_handler = std::move(handler); }

void gtk_host::set_download_handler(download_handler handler) { m_download_handler = std::move(handler); }

void gtk_host::quit() {
    save_states_now();
    g_application_quit(G_APPLICATION(m_app));
}

}  // namespace halvane::shell::detail

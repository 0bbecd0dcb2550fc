// The find bar of a window's top area: Find… (Ctrl+F) in the page, with the
// engine's find controller. Matches are highlighted as the text is typed and
// counted ("3 matches"); Return or Ctrl+G goes to the next, Shift+Return or
// Shift+Ctrl+G to the one before, and Escape closes the bar and gives the
// page the keyboard back. Outputs have none: the menu item does not act on
// them.
#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

constexpr guint32 find_options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// As many as are highlighted and counted; a page with more says so.
constexpr guint max_matches = 1000;

std::string matches_text(guint count) {
    if (count == 0) return "No matches";
    if (count == 1) return "1 match";
    if (count > max_matches) return "More than " + std::to_string(max_matches) + " matches";
    return std::to_string(count) + " matches";
}

gtk_window& owner(gpointer data) { return *static_cast<gtk_window*>(data); }

}  // namespace

void gtk_window::open_find_bar() {
    if (!m_find.bar) build_find_bar();
    gtk_widget_set_visible(m_find.bar, TRUE);
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(m_find.bar), TRUE);
    update_top_bars();
    gtk_widget_grab_focus(m_find.entry);
    // Opened again on text already there: its matches again.
    if (gtk_editable_get_text(GTK_EDITABLE(m_find.entry))[0] != '\0') find(true);
}

void gtk_window::build_find_bar() {
    m_find.bar = gtk_search_bar_new();
    gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(m_find.bar), TRUE);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    m_find.entry = gtk_search_entry_new();
    gtk_widget_set_size_request(m_find.entry, 280, -1);
    gtk_box_append(GTK_BOX(row), m_find.entry);
    m_find.matches = gtk_label_new(nullptr);
    gtk_box_append(GTK_BOX(row), m_find.matches);
    gtk_search_bar_set_child(GTK_SEARCH_BAR(m_find.bar), row);
    gtk_search_bar_connect_entry(GTK_SEARCH_BAR(m_find.bar), GTK_EDITABLE(m_find.entry));
    // After the location bar and before the status bars.
    gtk_box_insert_child_after(m_top_bars, m_find.bar, m_location.bar);

    auto on = [&](gpointer instance, const char* signal, auto callback) {
        m_signals.emplace_back(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), this));
    };
    // Every change of the text, at once: the matches follow the typing.
    on(m_find.entry, "changed", +[](GtkEditable*, gpointer data) { guarded("the find bar", [data] { owner(data).find(true); }); });
    on(m_find.entry, "activate", +[](GtkSearchEntry*, gpointer data) {
        guarded("the find bar", [data] { webkit_find_controller_search_next(webkit_web_view_get_find_controller(owner(data).view())); });
    });
    on(m_find.entry, "next-match", +[](GtkSearchEntry*, gpointer data) {
        guarded("the find bar", [data] { webkit_find_controller_search_next(webkit_web_view_get_find_controller(owner(data).view())); });
    });
    on(m_find.entry, "previous-match", +[](GtkSearchEntry*, gpointer data) {
        guarded("the find bar", [data] {
            webkit_find_controller_search_previous(webkit_web_view_get_find_controller(owner(data).view()));
        });
    });
    on(m_find.entry, "stop-search", +[](GtkSearchEntry*, gpointer data) { guarded("the find bar", [data] { owner(data).close_find_bar(); }); });
    // The close button, or the bar's own Escape.
    on(m_find.bar, "notify::search-mode-enabled", +[](GtkSearchBar* bar, GParamSpec*, gpointer data) {
        if (!gtk_search_bar_get_search_mode(bar)) guarded("the find bar", [data] { owner(data).close_find_bar(); });
    });
    // Shift+Return: the match before.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    on(keys, "key-pressed", +[](GtkEventControllerKey*, guint key, guint, GdkModifierType state, gpointer data) -> gboolean {
        if ((key != GDK_KEY_Return && key != GDK_KEY_KP_Enter) || !(state & GDK_SHIFT_MASK)) return FALSE;
        guarded("the find bar", [data] {
            webkit_find_controller_search_previous(webkit_web_view_get_find_controller(owner(data).view()));
        });
        return TRUE;
    });
    gtk_widget_add_controller(m_find.entry, keys);

    WebKitFindController* finder = webkit_web_view_get_find_controller(m_view);
    on(finder, "counted-matches", +[](WebKitFindController*, guint count, gpointer data) {
        guarded("the find bar", [data, count] { owner(data).show_matches(matches_text(count)); });
    });
    on(finder, "failed-to-find-text", +[](WebKitFindController*, gpointer data) {
        guarded("the find bar", [data] { owner(data).show_matches(matches_text(0)); });
    });
}

void gtk_window::find(bool forward) {
    WebKitFindController* finder = webkit_web_view_get_find_controller(m_view);
    const std::string text = gtk_editable_get_text(GTK_EDITABLE(m_find.entry));
    if (text.empty()) {
        webkit_find_controller_search_finish(finder);
        show_matches("");
        return;
    }
    const guint32 options = find_options | (forward ? 0 : WEBKIT_FIND_OPTIONS_BACKWARDS);
    webkit_find_controller_search(finder, text.c_str(), options, max_matches);
    webkit_find_controller_count_matches(finder, text.c_str(), options, max_matches + 1);
}

void gtk_window::close_find_bar() {
    if (!m_find.bar || !gtk_widget_get_visible(m_find.bar)) return;
    // Hidden first: leaving search mode tells the bar's own handler, which
    // then finds it closed.
    gtk_widget_set_visible(m_find.bar, FALSE);
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(m_view));
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(m_find.bar), FALSE);
    update_top_bars();
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    show_matches("");
}

void gtk_window::show_matches(const std::string& text) {
    gtk_label_set_text(GTK_LABEL(m_find.matches), text.c_str());
    const auto& told = m_host.hooks().find_bar_shown;
    if (!told) return;
    const bool open = m_find.bar && gtk_widget_get_visible(m_find.bar);
    guarded("the find-bar hook", [&] { told({label(), open, text}); });
}

}  // namespace halvane::shell::detail

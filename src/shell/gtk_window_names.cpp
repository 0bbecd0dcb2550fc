// The names assistive technology reads for the window's own widgets: the web
// view is named by its page's title (the window's title while the page has
// none), and the menu bar is "Menu". Left alone, GTK names both after their
// classes ("WebKitWebView", "GtkPopoverMenuBar").
#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

constexpr const char* menu_bar_name = "Menu";

void set_label(GtkWidget* widget, const char* name) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
}

// GtkApplicationWindow keeps its menu bar as a child of its own, made and
// remade as the application's menus change.
GtkWidget* menu_bar_of(GtkWindow* gtk) {
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(gtk)); child;
         child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_POPOVER_MENU_BAR(child)) return child;
    return nullptr;
}

}  // namespace

void window_signals::names_changed(GObject*, GParamSpec*, gpointer data) {
    guarded("naming the window's widgets", [data] { self(data).name_widgets(); });
}

void gtk_window::name_widgets() {
    if (!m_gtk) return;
    const char* page_title = webkit_web_view_get_title(m_view);
    const char* window_title = gtk_window_get_title(m_gtk);
    const std::string view_name = page_title && *page_title ? page_title : window_title ? window_title : "";
    set_label(GTK_WIDGET(m_view), view_name.c_str());
    GtkWidget* bar = menu_bar_of(m_gtk);
    if (bar) set_label(bar, menu_bar_name);
    if (const auto& told = m_host.hooks().names_given)
        guarded("the names hook", [&] { told({label(), view_name, bar ? menu_bar_name : ""}); });
}

}  // namespace halvane::shell::detail

// What the program asks of a window: showing, focus, full screen, size and
// state, and the popup's first geometry. Geometry that GTK 4 cannot give is
// gtk_window_x11.cpp's; the page's own, gtk_window_page.cpp's.
#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

// The height the menu bar adds above the page at this width, so that a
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

}  // namespace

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

size gtk_window::inner_size() const {
    if (!m_gtk) return {};
    return {gtk_widget_get_width(GTK_WIDGET(m_gtk)), gtk_widget_get_height(GTK_WIDGET(m_gtk))};
}

void gtk_window::resize(size inner) {
    if (m_gtk) gtk_window_set_default_size(m_gtk, inner.width, inner.height);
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
    int bars = 0;
    // Bars above the page take their height from it too, when there are any.
    if (gtk_widget_get_visible(GTK_WIDGET(m_top_bars)))
        gtk_widget_measure(GTK_WIDGET(m_top_bars), GTK_ORIENTATION_VERTICAL, page.width, nullptr, &bars, nullptr,
                           nullptr);
    return {page.width, page.height + menu_bar_height(m_gtk, page.width) + bars};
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

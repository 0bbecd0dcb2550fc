// The black cover over a window's page: an output that the operator has
// blanked. It lies above the web view in the window's overlay; the view
// stays where it is, shown, so that the page goes on as a shown page does
// (visible to itself, its animation frames running) and comes back exactly
// as it is by then. Its sound is muted in the engine meanwhile.
#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

void gtk_window::set_blanked(bool blanked) {
    if (blanked && !m_black) {
        m_black = gtk_drawing_area_new();
        gtk_widget_set_hexpand(m_black, TRUE);
        gtk_widget_set_vexpand(m_black, TRUE);
        gtk_drawing_area_set_draw_func(
            GTK_DRAWING_AREA(m_black),
            [](GtkDrawingArea*, cairo_t* cairo, int, int, gpointer) {
                cairo_set_source_rgb(cairo, 0, 0, 0);
                cairo_paint(cairo);
            },
            nullptr, nullptr);
        gtk_box_append(m_cover, m_black);
    }
    m_blanked = blanked;
    if (m_black) gtk_widget_set_visible(m_black, blanked);
    gtk_widget_set_visible(GTK_WIDGET(m_cover), blanked);
    webkit_web_view_set_is_muted(m_view, blanked);
}

bool gtk_window::page_muted() const { return webkit_web_view_get_is_muted(m_view) != FALSE; }

}  // namespace halvane::shell::detail

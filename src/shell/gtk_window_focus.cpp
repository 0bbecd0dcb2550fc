// The keyboard focus stays in the page. Tab past a page's last control (or
// Shift+Tab before its first) makes WebKit hand the focus to the window's
// next widget, which is the hidden text view of the web view's input
// method: there keys go nowhere visible and Tab no longer moves. As in a
// browser tab, the focus goes round instead: the view takes it back and the
// page's first control (or its last) gets it.
#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

// Focuses the first or the last control of the page in the order Tab takes:
// controls with a positive tabindex first, by their index, then the others
// in document order; hidden, disabled and inert ones are skipped, and of a
// group of radio buttons only the checked one (or the first) is a stop.
// Runs in a script world of the program's own, so the page cannot answer
// for it.
constexpr const char* focus_end_script = R"JS(
const selector = 'a[href], area[href], button, input:not([type="hidden"]), select, textarea, iframe, summary, ' +
                 '[tabindex], [contenteditable]:not([contenteditable="false"]), audio[controls], video[controls]';
const stops = [...document.querySelectorAll(selector)].filter((e) => {
  if (e.tabIndex < 0 || e.disabled || e.closest("[inert]") || !e.getClientRects().length) return false;
  if (getComputedStyle(e).visibility !== "visible") return false;
  if (e.type === "radio" && e.name && !e.checked) {
    const group = [...document.getElementsByName(e.name)].filter((r) => r.type === "radio" && r.form === e.form);
    if (group.some((r) => r.checked) || group[0] !== e) return false;
  }
  return true;
});
const order = stops.filter((e) => e.tabIndex > 0).sort((a, b) => a.tabIndex - b.tabIndex)
                   .concat(stops.filter((e) => e.tabIndex === 0));
const target = forward ? order[0] : order[order.length - 1];
if (target) target.focus();
return !!target;
)JS";

bool is_tab(guint key) { return key == GDK_KEY_Tab || key == GDK_KEY_ISO_Left_Tab || key == GDK_KEY_KP_Tab; }

}  // namespace

gboolean window_signals::key_pressed(GtkEventControllerKey*, guint key, guint, GdkModifierType state, gpointer data) {
    if (is_tab(key))
        self(data).m_tab_forward = key != GDK_KEY_ISO_Left_Tab && (state & GDK_SHIFT_MASK) == 0;
    return FALSE;  // the page has the key
}

void window_signals::focus_moved(GObject*, GParamSpec*, gpointer data) {
    guarded("keeping the focus in the page", [data] { self(data).on_focus_moved(); });
}

void gtk_window::keep_focus_in_page() {
    // Only a window whose page takes the keyboard.
    if (!m_options.take_focus) return;
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    m_signals.emplace_back(keys, g_signal_connect(keys, "key-pressed", G_CALLBACK(&window_signals::key_pressed), this));
    gtk_widget_add_controller(GTK_WIDGET(m_view), keys);
    m_signals.emplace_back(
        m_gtk, g_signal_connect(m_gtk, "notify::focus-widget", G_CALLBACK(&window_signals::focus_moved), this));
}

void gtk_window::on_focus_moved() {
    GtkWidget* focused = gtk_window_get_focus(m_gtk);
    // The input method's text view is a child of the view; a page's script
    // dialog is a child too, and keeps the focus it is given.
    if (!focused || focused == GTK_WIDGET(m_view) || !GTK_IS_TEXT_VIEW(focused) ||
        gtk_widget_get_parent(focused) != GTK_WIDGET(m_view))
        return;
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    const std::string body = std::string("const forward = ") + (m_tab_forward ? "true" : "false") + ";\n" +
                             focus_end_script;
    evaluate_in_view(m_view, body, [](window::evaluation) {}, probe_world);
}

}  // namespace halvane::shell::detail

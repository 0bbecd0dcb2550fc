// The bar above a window's page that tells where its top document is, while
// that is away from the program's own pages: the host as the address bar of
// a browser would show it (ASCII, the registrable part in bold, "Not secure"
// for plain http), and a button where the program gives one. Which origin
// counts as away, and what the button does, is the program's.
#include <libsoup/soup.h>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

// The host of an origin ("https://pay.example:8443" gives "pay.example").
std::string host_of(const std::string& origin) {
    const auto start = origin.find("://");
    if (start == std::string::npos) return {};
    std::string host = origin.substr(start + 3);
    if (const auto port = host.rfind(':'); port != std::string::npos && host.find(']') == std::string::npos)
        host.resize(port);
    return host;
}

struct shown_host {
    std::string ascii;  // the host in ASCII (punycode)
    std::string bold;   // its registrable part, or the whole of it
};

shown_host describe_host(const std::string& host) {
    const chars_ptr ascii(g_hostname_to_ascii(host.c_str()));
    shown_host shown{ascii ? ascii.get() : host, {}};
    error_ptr error;
    const char* base = shown.ascii.empty() ? nullptr : soup_tld_get_base_domain(shown.ascii.c_str(), error.out());
    shown.bold = base ? base : shown.ascii;
    return shown;
}

}  // namespace

void gtk_window::note_top_document() {
    if (!m_options.on_top_document) return;
    const unsigned document = ++m_documents_committed;
    const char* uri = webkit_web_view_get_uri(m_view);
    const std::string address = uri ? uri : "";
    // A document of its own address has that address's origin; one that
    // another page made (about:blank, blob:, srcdoc) has its maker's, which
    // only the page can tell.
    if (address.starts_with("http://") || address.starts_with("https://") ||
        address.starts_with(m_host.options().local_scheme + ":")) {
        WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(address.c_str());
        const chars_ptr text(origin ? webkit_security_origin_to_string(origin) : nullptr);
        if (origin) webkit_security_origin_unref(origin);
        show_location(text ? text.get() : "null");
        return;
    }
    // Asked outside the page's own scripts, which could replace `self.origin`.
    evaluate_in_view(m_view, "return self.origin", [window = link(), document](evaluation origin) {
        auto* self = window.get();
        if (!self || self->m_documents_committed != document) return;  // another document came meanwhile
        std::string text = origin ? *origin : std::string("\"null\"");
        if (text.size() >= 2 && text.front() == '"') text = text.substr(1, text.size() - 2);
        self->show_location(text);
    }, probe_world);
}

void gtk_window::show_location(const std::string& origin) {
    const auto bar = guarded("the location bar's handler", std::optional<location_bar>(),
                             [&] { return m_options.on_top_document(origin); });
    if (!bar) {
        if (m_location.bar && gtk_widget_get_visible(m_location.bar)) {
            gtk_widget_set_visible(m_location.bar, FALSE);
            // The top area goes with its last bar.
            bool any = false;
            for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(m_top_bars)); child;
                 child = gtk_widget_get_next_sibling(child))
                any = any || gtk_widget_get_visible(child);
            gtk_widget_set_visible(GTK_WIDGET(m_top_bars), any);
            tell_location({}, {}, false, {});
        }
        return;
    }
    if (!m_location.bar) build_location_bar();
    const std::string host = host_of(bar->origin);
    const shown_host shown = describe_host(host);
    if (shown.ascii.empty()) {
        gtk_label_set_text(GTK_LABEL(m_location.host), "A page with no address");
    } else {
        const std::string prefix = shown.ascii.substr(0, shown.ascii.size() - shown.bold.size());
        const chars_ptr markup(
            g_markup_printf_escaped("%s<b>%s</b>", prefix.c_str(), shown.bold.c_str()));
        gtk_label_set_markup(GTK_LABEL(m_location.host), markup.get());
    }
    gtk_widget_set_visible(m_location.not_secure, bar->not_secure);
    gtk_widget_set_visible(m_location.button, !bar->button.empty());
    gtk_button_set_label(GTK_BUTTON(m_location.button), bar->button.c_str());
    gtk_widget_set_visible(m_location.bar, TRUE);
    gtk_widget_set_visible(GTK_WIDGET(m_top_bars), TRUE);
    tell_location(shown.ascii.empty() ? "A page with no address" : shown.ascii, shown.bold, bar->not_secure,
                  bar->button);
}

void gtk_window::build_location_bar() {
    m_location.bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    for (auto side : {&gtk_widget_set_margin_start, &gtk_widget_set_margin_end}) side(m_location.bar, 8);
    gtk_widget_set_margin_top(m_location.bar, 4);
    gtk_widget_set_margin_bottom(m_location.bar, 4);
    m_location.host = gtk_label_new(nullptr);
    gtk_label_set_selectable(GTK_LABEL(m_location.host), FALSE);
    gtk_box_append(GTK_BOX(m_location.bar), m_location.host);
    m_location.not_secure = gtk_label_new("Not secure");
    gtk_box_append(GTK_BOX(m_location.bar), m_location.not_secure);
    GtkWidget* space = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(space, TRUE);
    gtk_box_append(GTK_BOX(m_location.bar), space);
    m_location.button = gtk_button_new();
    m_signals.emplace_back(m_location.button,
                           g_signal_connect(m_location.button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                                                guarded("the location bar's button", [data] {
                                                    const auto& pressed =
                                                        static_cast<gtk_window*>(data)->m_options.on_location_bar_button;
                                                    if (pressed) pressed();
                                                });
                                            }),
                                            this));
    gtk_box_append(GTK_BOX(m_location.bar), m_location.button);
    gtk_box_append(m_top_bars, m_location.bar);
}

void gtk_window::tell_location(const std::string& host, const std::string& bold, bool not_secure,
                               const std::string& button) {
    const auto& told = m_host.hooks().location_bar_shown;
    if (!told) return;
    test_hooks::shown_bar shown{label(), host, bold, not_secure, button, [window = link()] {
                                    if (auto* self = window.get())
                                        if (self->m_location.button) gtk_widget_activate(self->m_location.button);
                                }};
    guarded("the location-bar hook", [&] { told(shown); });
}

}  // namespace halvane::shell::detail

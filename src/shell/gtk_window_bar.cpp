// The bars above a window's page. The location bar tells where its top
// document is, while that is away from the program's own pages: the host as
// the address bar of a browser would show it (ASCII, the registrable part in
// bold, "Not secure" for plain http), and a button where the program gives
// one. Which origin counts as away, and what the button does, is the
// program's. The status bars tell of a state of the program, each with a
// button that ends it.
#include <libsoup/soup.h>

#include <algorithm>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

// The host of an origin ("https://pay.example:8443" gives "pay.example").
std::string host_of(const std::string& origin) {
    // Text without a scheme, such as "null" for an opaque origin, gives an empty host, which
    // show_location words as "A page with no address".
    const auto start = origin.find("://");
    if (start == std::string::npos) return {};
    std::string host = origin.substr(start + 3);
    // In "pay.example:8443" the last colon is at index 11, so the first 11 characters stay. The
    // bracket test spares an IPv6 host: "[::1]" would otherwise be cut at a colon of its own
    // address, to "[:".
    if (const auto port = host.rfind(':'); port != std::string::npos && host.find(']') == std::string::npos)
        host.resize(port);
    return host;
}

// `bold` is the tail of `ascii` or all of it. show_location counts on that when it splits the host
// by length. Both are empty when there is no host.
struct shown_host {
    std::string ascii;  // the host in ASCII (punycode)
    std::string bold;   // its registrable part, or the whole of it
};

shown_host describe_host(const std::string& host) {
    // g_hostname_to_ascii gives null for a name it cannot convert; the host is then used as it
    // came.
    const chars_ptr ascii(g_hostname_to_ascii(host.c_str()));
    shown_host shown{ascii ? ascii.get() : host, {}};
    error_ptr error;
    // On success the result points into the text of shown.ascii, so that string must stay
    // unchanged until `bold` has its copy. For a host without a registrable part, such as an IP
    // address, the result is null and the whole host becomes bold.
    const char* base = shown.ascii.empty() ? nullptr : soup_tld_get_base_domain(shown.ascii.c_str(), error.out());
    shown.bold = base ? base : shown.ascii;
    return shown;
}

}  // namespace

// Finds the origin of the document just committed and hands it to top_origin_known: at once when
// the address tells it, later when the page has to be asked.
void gtk_window::note_top_document() {
    // The number marks this document, so that an answer arriving after a further commit can be
    // told from a current one.
    const unsigned document = ++m_documents_committed;
    // Emptied first, so that the former document's origin does not stand for the new one while the
    // page is being asked.
    m_top_origin.clear();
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
        // An origin with no text form is passed on as "null", the word a page's own `self.origin`
        // gives for an opaque origin.
        top_origin_known(text ? text.get() : "null");
        return;
    }
    // Asked outside the page's own scripts, which could replace `self.origin`.
    evaluate_in_view(m_view, "return self.origin", [window = link(), document](evaluation origin) {
        // The answer comes later, when the window may be gone. Hence the callback holds a link to
        // ask for it, not `this`.
        auto* self = window.get();
        if (!self || self->m_documents_committed != document) return;  // another document came meanwhile
        // A failed evaluation counts as an opaque origin. It is written with quotes, as the page's
        // answer is, so that the next line treats both alike.
        std::string text = origin ? *origin : std::string("\"null\"");
        // Takes off the surrounding quotes: the six characters of "null" with its quotes become
        // four. Nothing is unescaped, as an origin holds nothing that needs it.
        if (text.size() >= 2 && text.front() == '"') text = text.substr(1, text.size() - 2);
        self->top_origin_known(text);
    }, probe_world);
}

// Both ways of note_top_document end here. The origin is kept even when the program has no
// handler; the location bar then is never asked for.
void gtk_window::top_origin_known(const std::string& origin) {
    m_top_origin = origin;
    if (m_options.on_top_document) show_location(origin);
}

// Asks the program about the origin and makes the bar match its answer: no value hides the bar, a
// value fills and shows it.
void gtk_window::show_location(const std::string& origin) {
    const auto bar = guarded("the location bar's handler", std::optional<location_bar>(),
                             [&] { return m_options.on_top_document(origin); });
    if (!bar) {
        // A bar that was never built or is already hidden needs nothing, so moving among the
        // program's own pages does not call the hook each time.
        if (m_location.bar && gtk_widget_get_visible(m_location.bar)) {
            gtk_widget_set_visible(m_location.bar, FALSE);
            update_top_bars();
            tell_location({}, {}, false, {});
        }
        return;
    }
    // Built at the first need; until then m_location.bar is null, which other methods test for.
    if (!m_location.bar) build_location_bar();
    // The host shown comes from the program's answer, not from the `origin` passed in.
    const std::string host = host_of(bar->origin);
    const shown_host shown = describe_host(host);
    if (shown.ascii.empty()) {
        gtk_label_set_text(GTK_LABEL(m_location.host), "A page with no address");
    } else {
        // With "shop.pay.example" and the bold part "pay.example", 16 - 11 leaves the first 5
        // characters, "shop.", in plain type.
        const std::string prefix = shown.ascii.substr(0, shown.ascii.size() - shown.bold.size());
        // The escaping printf keeps characters of the host from being read as markup.
        const chars_ptr markup(
            g_markup_printf_escaped("%s<b>%s</b>", prefix.c_str(), shown.bold.c_str()));
        gtk_label_set_markup(GTK_LABEL(m_location.host), markup.get());
    }
    gtk_widget_set_visible(m_location.not_secure, bar->not_secure);
    // An empty label means that the program gives no button here.
    gtk_widget_set_visible(m_location.button, !bar->button.empty());
    gtk_button_set_label(GTK_BUTTON(m_location.button), bar->button.c_str());
    gtk_widget_set_visible(m_location.bar, TRUE);
    update_top_bars();
    // Told last, once the widgets are set, so that a hook that looks at or presses the button
    // meets the new state.
    tell_location(shown.ascii.empty() ? "A page with no address" : shown.ascii, shown.bold, bar->not_secure,
                  bar->button);
}

namespace {

// A bar of the top area: a row with a text at the start and, at the end, the
// widgets the caller appends after `space`.
struct bar_row {
    GtkWidget* bar;
    GtkWidget* text;
};

// The row has no parent yet; the caller has to put it into one, which then holds it.
bar_row new_bar_row() {
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    for (auto side : {&gtk_widget_set_margin_start, &gtk_widget_set_margin_end}) side(bar, 8);
    gtk_widget_set_margin_top(bar, 4);
    gtk_widget_set_margin_bottom(bar, 4);
    GtkWidget* text = gtk_label_new(nullptr);
    gtk_label_set_selectable(GTK_LABEL(text), FALSE);
    gtk_box_append(GTK_BOX(bar), text);
    return {bar, text};
}

// The empty box takes all spare width and so pushes whatever is appended after it to the end of
// the row. Call it before appending the button.
void append_space(GtkWidget* bar) {
    GtkWidget* space = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(space, TRUE);
    gtk_box_append(GTK_BOX(bar), space);
}

}  // namespace

// Its place does not depend on what was built earlier: this bar is prepended, and the find bar is
// put after it, or first while there is none.
void gtk_window::build_location_bar() {
    const bar_row row = new_bar_row();
    m_location.bar = row.bar;
    m_location.host = row.text;
    // Appended before the space, so it stands beside the host and not by the button.
    m_location.not_secure = gtk_label_new("Not secure");
    gtk_box_append(GTK_BOX(m_location.bar), m_location.not_secure);
    append_space(m_location.bar);
    m_location.button = gtk_button_new();
    // The handler gets the bare window pointer, so it must not run once the window is gone. The
    // widget and the handler's id are kept together, as disconnecting needs both.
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
    // Above the status bars: it says where the page is.
    gtk_box_prepend(m_top_bars, m_location.bar);
}

// Shows the area that holds the bars while at least one of them is visible. Call it after changing
// a bar's visibility. It reads each child's own flag, which stays set inside a hidden parent; a
// test that counted the parents too would never bring a hidden area back.
void gtk_window::update_top_bars() {
    bool any = false;
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(m_top_bars)); child;
         child = gtk_widget_get_next_sibling(child))
        any = any || gtk_widget_get_visible(child);
    gtk_widget_set_visible(GTK_WIDGET(m_top_bars), any);
}

// Shows the bar with this id, making it the first time and refilling it afterwards. A bar shown
// again keeps its place among the others.
void gtk_window::show_status_bar(status_bar bar) {
    auto found = std::ranges::find(m_status_bars, bar.id, [](const auto& entry) { return entry->id; });
    // Entries are held by pointer, so their addresses stay the same when the list grows. The
    // button's handler depends on this, as it keeps the bare address.
    status_entry* entry = found == m_status_bars.end() ? nullptr : found->get();
    if (!entry) {
        auto made = std::make_unique<status_entry>();
        made->id = bar.id;
        const bar_row row = new_bar_row();
        made->bar = row.bar;
        made->text = row.text;
        append_space(made->bar);
        made->button = gtk_button_new();
        // The entry lives as long as the window, like the widget.
        m_signals.emplace_back(made->button,
                               g_signal_connect(made->button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                                                    guarded("a status bar's button", [data] {
                                                        // A copy: the handler may show the bar again.
                                                        const auto pressed = static_cast<status_entry*>(data)->pressed;
                                                        // The function is empty after hide_status_bar has
                                                        // cleared it, or when the program gave none.
                                                        if (pressed) pressed();
                                                    });
                                                }),
                                                made.get()));
        gtk_box_append(GTK_BOX(made->bar), made->button);
        gtk_box_append(m_top_bars, made->bar);
        // Taken before the move on the next line, which leaves `made` empty.
        entry = made.get();
        m_status_bars.push_back(std::move(made));
    }
    gtk_label_set_text(GTK_LABEL(entry->text), bar.text.c_str());
    gtk_button_set_label(GTK_BUTTON(entry->button), bar.button.c_str());
    gtk_widget_set_visible(entry->button, !bar.button.empty());
    // Replaces the former handler, so a press acts for the state shown last.
    entry->pressed = std::move(bar.pressed);
    gtk_widget_set_visible(entry->bar, TRUE);
    update_top_bars();
    tell_status_bars();
}

namespace {
// A notice's timer or button, which may outlive its window and its notice.
using notice_link = std::pair<watched<gtk_window>, unsigned>;
}  // namespace

// Shows one notice at a time, in place of any before it. One that stays has a close button; any
// other goes by a timer.
void gtk_window::show_notice(const std::string& text, bool stays) {
    // Makes earlier notices stale: if the timer of notice 4 fires while 5 is shown, hide_notice(4)
    // finds m_notices at 5 and leaves the new one alone.
    const unsigned notice = ++m_notices;
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(m_notice))) gtk_box_remove(m_notice, child);
    GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_add_css_class(frame, "app-notification");
    gtk_widget_set_margin_bottom(frame, 12);
    GtkWidget* words = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(words), TRUE);
    gtk_box_append(GTK_BOX(frame), words);
    if (stays) {
        GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
        gtk_widget_set_tooltip_text(close, "Dismiss");
        gtk_widget_add_css_class(close, "flat");
        auto hide = G_CALLBACK(+[](GtkButton*, gpointer data) {
            auto* pending = static_cast<notice_link*>(data);
            if (auto* self = pending->first.get()) self->hide_notice(pending->second);
        });
        connect_with_data(close, "clicked", hide,
                          std::make_unique<notice_link>(link(), notice));
        gtk_box_append(GTK_BOX(frame), close);
    } else {
        // Owned by the timeout source: the destroy function given below deletes it when the source
        // goes, whether or not the timer has fired.
        auto* pending = new notice_link(link(), notice);
        g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(printed_notice_time.count()),
            +[](gpointer data) {
                auto* p = static_cast<notice_link*>(data);
                if (auto* self = p->first.get()) self->hide_notice(p->second);
                // Ends the source after one run, which also leads to the deletion of `pending`.
                return G_SOURCE_REMOVE;
            },
            pending, +[](gpointer data) { delete static_cast<notice_link*>(data); });
    }
    gtk_box_append(m_notice, frame);
    gtk_widget_set_visible(GTK_WIDGET(m_notice), TRUE);
    if (m_host.hooks().notice_shown) guarded("the notice hook", [&] { m_host.hooks().notice_shown(label(), text); });
}

void gtk_window::hide_notice(unsigned notice) {
    // Ignores a call for a replaced notice and a second call for the same one, so the hook hears
    // of each hiding once.
    if (notice != m_notices || !gtk_widget_get_visible(GTK_WIDGET(m_notice))) return;
    gtk_widget_set_visible(GTK_WIDGET(m_notice), FALSE);
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(m_notice))) gtk_box_remove(m_notice, child);
    // An empty text tells the hook that the notice is gone.
    if (m_host.hooks().notice_shown) guarded("the notice hook", [&] { m_host.hooks().notice_shown(label(), ""); });
}

// Hides the bar but keeps its entry and widgets for the next show_status_bar with that id. An
// unknown id or a hidden bar changes nothing and tells nobody.
void gtk_window::hide_status_bar(const std::string& id) {
    const auto found = std::ranges::find(m_status_bars, id, [](const auto& entry) { return entry->id; });
    if (found == m_status_bars.end() || !gtk_widget_get_visible((*found)->bar)) return;
    gtk_widget_set_visible((*found)->bar, FALSE);
    (*found)->pressed = nullptr;
    update_top_bars();
    tell_status_bars();
}

// Gives the hook the texts of the visible bars, in the order they were first shown, and a function
// that presses a bar's button by id.
void gtk_window::tell_status_bars() {
    const auto& told = m_host.hooks().status_bars_shown;
    if (!told) return;
    // The hook may keep this function beyond the window's life, so it looks the window up at each
    // call and does nothing once it is gone.
    test_hooks::shown_status_bars shown{label(), {}, [window = link()](const std::string& id) {
                                            auto* self = window.get();
                                            if (!self) return;
                                            for (const auto& entry : self->m_status_bars)
                                                if (entry->id == id && gtk_widget_get_visible(entry->bar))
                                                    gtk_widget_activate(entry->button);
                                        }};
    for (const auto& entry : m_status_bars)
        if (gtk_widget_get_visible(entry->bar)) shown.texts.push_back(gtk_label_get_text(GTK_LABEL(entry->text)));
    guarded("the status-bar hook", [&] { told(shown); });
}

// Tells the hook what the location bar now shows. Empty texts, as show_location passes on hiding,
// mean that there is no bar.
void gtk_window::tell_location(const std::string& host, const std::string& bold, bool not_secure,
                               const std::string& button) {
    const auto& told = m_host.hooks().location_bar_shown;
    if (!told) return;
    // The press goes through the real button, so it takes the same path as a user's click.
    test_hooks::shown_bar shown{label(), host, bold, not_secure, button, [window = link()] {
                                    if (auto* self = window.get())
                                        if (self->m_location.button) gtk_widget_activate(self->m_location.button);
                                }};
    guarded("the location-bar hook", [&] { told(shown); });
}

}  // namespace halvane::shell::detail

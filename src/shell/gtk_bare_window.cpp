// The benchmark's floor: WebKitGTK with nothing of the program around it.
// Keep it that way; anything added here makes the comparison flatter the
// program.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "shell/bare_window.hpp"
#include "shell/gtk_host.hpp"

namespace halvane::shell {

namespace {

// The signal handler holds a raw pointer to this object, so it must stay at one address;
// open_bare_web_view keeps it on the heap.
class gtk_bare_web_view final : public bare_web_view {
public:
    gtk_bare_web_view(const bare_page& page, std::function<void()> on_load_finished)
        : m_on_load_finished(std::move(on_load_finished)) {
        // The program marks its scheme secure too, so the page runs the same way.
        WebKitWebContext* context = webkit_web_context_get_default();
        webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                              page.scheme.c_str());
        // The scheme has to be registered before the load below, or WebKit would have no handler
        // for the page's address.
        detail::register_local_scheme(context, page.scheme, page.assets);

        m_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        m_gtk = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(m_gtk, page.inner_size.width, page.inner_size.height);
        // The new view starts with a floating reference, which the window takes over here; from
        // then on the view lives as long as its parent holds it.
        gtk_window_set_child(m_gtk, GTK_WIDGET(m_view));
        // Connected before loading starts, so that no finish is missed.
        g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
        webkit_web_view_load_uri(m_view, page.url.c_str());
        gtk_window_present(m_gtk);
    }

    ~gtk_bare_web_view() override {
        // Must come before the window is destroyed: that can release the view, and a signal sent
        // during teardown would otherwise reach this dying object.
        g_signal_handlers_disconnect_by_data(m_view, this);
        gtk_window_destroy(m_gtk);
    }

    void evaluate(const std::string& body, std::function<void(window::evaluation)> done) override {
        detail::evaluate_in_view(m_view, body, std::move(done));
    }

private:
    // Static because GObject calls a plain C function and passes the object as data. The started,
    // redirected and committed stages are ignored, and WebKit reports a finish after a failed load
    // too.
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<gtk_bare_web_view*>(data);
        if (event == WEBKIT_LOAD_FINISHED && self->m_on_load_finished) self->m_on_load_finished();
    }

    std::function<void()> m_on_load_finished;
    WebKitWebView* m_view = nullptr;  // owned by m_gtk
    GtkWindow* m_gtk = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<bare_web_view>, std::string> open_bare_web_view(bare_page page,
                                                                              std::function<void()> on_load_finished) {
    // GTK must be initialised before the constructor creates widgets, and checking here lets a
    // missing display come back as an error.
    if (!gtk_init_check()) return std::unexpected(std::string("cannot open the display"));
    return std::make_unique<gtk_bare_web_view>(page, std::move(on_load_finished));
}

}  // namespace halvane::shell

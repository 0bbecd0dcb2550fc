// The window's page, as the program reaches it beside the page's own
// scripts: scripts it runs, the probe that asks the page's process for a sign
// of life, and whether a dialog of the page (a script dialog, the print
// dialog) holds the page's script.
#include "shell/gtk_host.hpp"
#include "shell/gtk_printing.hpp"

namespace halvane::shell::detail {

namespace {

}  // namespace

void gtk_window::run_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void evaluate_in_view(WebKitWebView* view, const std::string& body, std::function<void(window::evaluation)> done,
                      const char* world) {
    auto* stored = new std::function<void(window::evaluation)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(window::evaluation)>> callback(
                static_cast<std::function<void(window::evaluation)>*>(data));
            error_ptr error;
            const auto value = gobject_ptr<JSCValue>::adopt(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            if (!value) {
                const std::string message = message_of(error, "the script failed");
                guarded("a script's answer", [&] { (*callback)(std::unexpected(message)); });
                return;
            }
            const chars_ptr json(jsc_value_is_undefined(value.get()) ? nullptr : jsc_value_to_json(value.get(), 0));
            const std::string text = json ? json.get() : "null";
            guarded("a script's answer", [&] { (*callback)(text); });
        },
        stored);
}

void gtk_window::evaluate(const std::string& body, std::function<void(evaluation)> done) {
    evaluate_in_view(m_view, body, std::move(done));
}

bool gtk_window::on_print(WebKitPrintOperation* operation) {
    const bool document_may =
        !m_top_origin.empty() && m_options.prints_without_asking_at &&
        guarded("the print rule", false, [&] { return m_options.prints_without_asking_at(m_top_origin); });
    switch (m_host.printing().route(m_options.role, document_may)) {
        case print_route::refuse: return true;  // nothing is shown
        case print_route::without_asking: m_host.printing().print_without_asking(*this, operation); return true;
        case print_route::dialog: break;
    }
    m_printing = true;
    // The operation tells when its dialog and its printing are over.
    auto over = G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
        if (auto* self = static_cast<watched<gtk_window>*>(data)->get()) self->m_printing = false;
    });
    connect_with_data(operation, "finished", over, std::make_unique<watched<gtk_window>>(*this, m_alive));
    connect_with_data(operation, "failed", over, std::make_unique<watched<gtk_window>>(*this, m_alive));
    return false;  // WebKit shows its print dialog
}

std::string gtk_window::committed_url() const {
    const auto* document = m_host.documents().current(m_options.label);
    return document ? document->committed_url : std::string();
}

void gtk_window::probe(std::function<void()> answered) {
    struct pending {
        watched<gtk_window> window;
        std::function<void()> answered;
    };
    webkit_web_view_evaluate_javascript(
        m_view, "0", -1, probe_world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<pending> p(static_cast<pending*>(data));
            // Any answer counts, an error too: the process got to the request.
            error_ptr error;
            gobject_ptr<JSCValue>::adopt(
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
            auto* self = p->window.get();
            if (!self) return;
            // A page that answers runs its script: no print dialog of its own holds it.
            self->m_printing = false;
            guarded("a page's answer", [&] { p->answered(); });
        },
        new pending{{*this, m_alive}, std::move(answered)});
}

bool gtk_window::page_dialog_open() const {
    if (m_printing) return true;
    // WebKit draws a page's alert, confirm and prompt inside the web view, as
    // a child widget of its own type; the view's other children (its input
    // method's text view) are always there.
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(m_view)); child;
         child = gtk_widget_get_next_sibling(child))
        if (g_str_has_prefix(G_OBJECT_TYPE_NAME(child), "WebKitScriptDialog")) return true;
    return false;
}

void gtk_window::end_page_process() { webkit_web_view_terminate_web_process(m_view); }

void gtk_window::end_page_process_for_load() {
    m_ending_for_load = true;
    webkit_web_view_terminate_web_process(m_view);
}

void gtk_window::go_back() { webkit_web_view_go_back(m_view); }

void gtk_window::go_forward() { webkit_web_view_go_forward(m_view); }

}  // namespace halvane::shell::detail

// A page's print request that goes without asking: the chosen printer, or
// the system's default, is asked for its state first, since WebKit reports
// success for a job that a rejecting queue drops and a paused queue keeps
// it for later; then WebKit prints the top document on the chosen paper.
#include "shell/gtk_printing.hpp"

#include <cups/cups.h>

#include <cstdio>
#include <memory>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

printer_state ask_print_server(const std::string& name) {
    // A null name asks CUPS for the default destination. The result belongs to this function until
    // cupsFreeDests, so the reader below returns strings of its own instead of pointers into it.
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(), nullptr);
    if (!dest) {
        printer_state missing;
        // The name is kept so that the log and the notice can tell which queue was missing; it
        // stays empty when the default was asked for.
        missing.name = name;
        return missing;
    }
    printer_state state = cups_printer_state(dest->name, [dest](std::string_view key) {
        const char* value = cupsGetOption(std::string(key).c_str(), dest->num_options, dest->options);
        return std::string(value ? value : "");
    });
    cupsFreeDests(1, dest);
    return state;
}

void gtk_printing::set_choice(print_choice choice) {
    m_choice = std::move(choice);
    // Cleared before the early returns, so an empty or unreadable record does not leave the
    // previous printer or paper in force. m_choice still holds without_asking in that case.
    m_settings = {};
    m_page_setup = {};
    if (m_choice.setup.empty()) return;
    // A record that GTK cannot read counts as no choice of printer and paper.
    const auto file = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>(g_key_file_new(), g_key_file_free);
    if (!g_key_file_load_from_data(file.get(), m_choice.setup.c_str(), m_choice.setup.size(), G_KEY_FILE_NONE, nullptr))
        return;
    // Each half is read by itself and is null when its group is missing. A record with only a
    // paper therefore means the default printer with that paper.
    m_settings = gobject_ptr<GtkPrintSettings>::adopt(gtk_print_settings_new_from_key_file(file.get(), nullptr, nullptr));
    m_page_setup = gobject_ptr<GtkPageSetup>::adopt(gtk_page_setup_new_from_key_file(file.get(), nullptr, nullptr));
}

print_route gtk_printing::route(window_role role, bool document_may) {
    // No job is counted here: sent() is called where a job goes out, so a request that ends in a
    // notice does not count towards the rate.
    return route_print(role, document_may, m_choice, m_rate.within(print_rate::clock::now()));
}

printer_state gtk_printing::chosen_printer() const {
    // No saved settings and saved settings that name no printer both become "", the default
    // printer. The server is asked afresh on each call, as a queue can be paused at any time.
    const char* printer = m_settings ? gtk_print_settings_get_printer(m_settings.get()) : nullptr;
    return ask_print_server(printer ? printer : "");
}

gobject_ptr<GtkPrintSettings> gtk_printing::settings_for(const printer_state& printer) const {
    // A copy, so that naming the job's printer leaves the saved choice alone. The name comes from
    // the server's reply: with nothing chosen and a default queue "office", the job names
    // "office", the very queue that was checked.
    auto settings = gobject_ptr<GtkPrintSettings>::adopt(m_settings ? gtk_print_settings_copy(m_settings.get())
                                                                     : gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), printer.name.c_str());
    return settings;
}

gobject_ptr<GtkPageSetup> gtk_printing::page_setup() const {
    // Also a copy, because the margins set below must not change the saved setup.
    auto setup =
        gobject_ptr<GtkPageSetup>::adopt(m_page_setup ? gtk_page_setup_copy(m_page_setup.get()) : gtk_page_setup_new());
    // The page's own style sheet sets its margins: a label is laid out to its edges.
    for (auto* set_margin : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin,
                             gtk_page_setup_set_left_margin, gtk_page_setup_set_right_margin})
        set_margin(setup.get(), 0, GTK_UNIT_MM);
    return setup;
}

std::optional<printer_state> gtk_printing::printer_for_job(gtk_window& window) const {
    const printer_state printer = chosen_printer();
    if (can_print(printer)) return printer;
    std::fprintf(stderr, "[print] %s is not available (paused %d, accepting jobs %d, offline %d, found %d)\n",
                 printer.name.c_str(), printer.paused, printer.accepting_jobs, printer.offline, printer.found);
    window.show_notice(not_available_notice(shown_name(printer)), true);
    return std::nullopt;
}

void gtk_printing::print_without_asking(gtk_window& window, WebKitPrintOperation* operation) {
    const auto found = printer_for_job(window);
    if (!found) return;
    const printer_state& printer = *found;
    const std::string name = shown_name(printer);
    webkit_print_operation_set_print_settings(operation, settings_for(printer).get());
    webkit_print_operation_set_page_setup(operation, page_setup().get());
    struct outcome {
        watched<gtk_window> window;
        std::string printer;
        bool failed = false;
    };
    // Both handlers share this. The "finished" connection owns it and its destroy function deletes
    // it, while "failed" only borrows it. The window is watched because it may close while the job
    // runs.
    auto* told = new outcome{window.link(), name};
    // "failed" comes before "finished" for a job that did not go.
    g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                         auto* o = static_cast<outcome*>(data);
                         o->failed = true;
                         std::fprintf(stderr, "[print] printing failed: %s\n", error ? error->message : "");
                         if (auto* w = o->window.get()) w->show_notice(not_available_notice(o->printer), true);
                     }),
                     told);
    g_signal_connect_data(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
                              auto* o = static_cast<outcome*>(data);
                              // After a failure its notice is already up, and the flag keeps a
                              // success notice from replacing it.
                              if (auto* w = o->window.get(); w && !o->failed)
                                  w->show_notice(printed_notice(o->printer), false);
                          }),
                          told, +[](gpointer data, GClosure*) { delete static_cast<outcome*>(data); },
                          G_CONNECT_DEFAULT);
    // Counted as the job is handed over, whether or not it fails later.
    m_rate.sent(print_rate::clock::now());
    webkit_print_operation_print(operation);
}

}  // namespace halvane::shell::detail

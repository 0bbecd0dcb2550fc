// Printing in the GTK shell (gtk_printing.cpp): the print choice as GTK's
// print settings and page setup, a page's print request that goes without
// asking, and the print server's word on a printer before a job. Internal
// to the shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "shell/gobject_ptr.hpp"
#include "shell/printing.hpp"

namespace halvane::shell::detail {

class gtk_window;

class gtk_printing {
public:
    void set_choice(print_choice choice);
    const print_choice& choice() const { return m_choice; }
    // What a page's print request in `window` gets; `document_may` is the
    // program's answer for its top document.
    print_route route(window_role role, bool document_may);
    // Prints the page at once on the chosen printer and paper, or tells in
    // the window's notice why nothing was printed.
    void print_without_asking(gtk_window& window, WebKitPrintOperation* operation);
    // Prints a small test page at once in the same way.
    void print_test_label(gtk_window& window);
    // The chosen printer when the print server says that it can print;
    // otherwise nothing, and the window's notice says so.
    std::optional<printer_state> printer_for_job(gtk_window& window) const;
    // The chosen printer (or the system's default) as the print server
    // tells of it now.
    printer_state chosen_printer() const;
    // Settings for a job on `printer` with the chosen paper and no margins
    // beyond the page's own.
    gobject_ptr<GtkPrintSettings> settings_for(const printer_state& printer) const;
    gobject_ptr<GtkPageSetup> page_setup() const;

private:
    print_choice m_choice;
    gobject_ptr<GtkPrintSettings> m_settings;
    gobject_ptr<GtkPageSetup> m_page_setup;
    print_rate m_rate;
};

// Asks the print server about a printer by its queue's name; "" asks for
// the system's default printer. Not found when there is none.
printer_state ask_print_server(const std::string& name);

}  // namespace halvane::shell::detail

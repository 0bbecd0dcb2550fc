// The "Printing" dialog: the printer and paper that pages print on, with
// GTK's own printer and page-setup choice behind "Change…", "Print without
// asking", and "Print Test Label", which prints a small page at once the
// way a page of the web app prints. What is chosen goes back to the program,
// which keeps it; the dialog keeps nothing.
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "shell/gtk_host.hpp"
#include "shell/gtk_printing.hpp"

namespace halvane::shell::detail {

namespace {

// The record of a printer and paper that the program keeps: GTK's own key file.
std::string setup_record(GtkPrintSettings* settings, GtkPageSetup* setup) {
    // Printer settings and page setup go into one key file, each under GTK's default group name,
    // which is how gtk_printing::set_choice reads them back. If no text can be made the record is
    // empty, which set_choice takes as no choice of printer and paper.
    const auto file = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>(g_key_file_new(), g_key_file_free);
    gtk_print_settings_to_key_file(settings, file.get(), nullptr);
    gtk_page_setup_to_key_file(setup, file.get(), nullptr);
    const chars_ptr text(g_key_file_to_data(file.get(), nullptr, nullptr));
    return text ? text.get() : "";
}

// What the dialog's handlers share. It is attached to the dialog object and deleted with it, so
// the widget pointers are plain and not owned. The main window is watched instead, because it can
// go on its own. `choice` mirrors what was last set and tells a real toggle of the check button
// from one that only brings it into line.
struct printing_dialog_state {
    gtk_host* host = nullptr;
    watched<gtk_window> main;
    print_choice choice;
    std::function<void(print_choice)> changed;
    GtkWindow* dialog = nullptr;
    GtkWidget* printer = nullptr;
    GtkWidget* paper = nullptr;
    GtkWidget* without_asking = nullptr;
};

void tell(printing_dialog_state& state);

void show_choice(printing_dialog_state& state) {
    // Asks the print server each time, so with no printer chosen the label shows the system's
    // default by name.
    const printer_state printer = state.host->printing().chosen_printer();
    const std::string name = printer.found ? shown_name(printer) : "No printer";
    gtk_label_set_text(GTK_LABEL(state.printer), name.c_str());
    const auto setup = state.host->printing().page_setup();
    // The paper size belongs to `setup`, which therefore has to stay alive until the label has its
    // text.
    GtkPaperSize* paper = gtk_page_setup_get_paper_size(setup.get());
    gtk_label_set_text(GTK_LABEL(state.paper), paper ? gtk_paper_size_get_display_name(paper) : "");
    // GTK emits "toggled" only when the value changes. If it does change here, state.choice
    // already holds the new value and the handler returns without calling change() again.
    gtk_check_button_set_active(GTK_CHECK_BUTTON(state.without_asking), state.choice.without_asking);
}

void change(printing_dialog_state& state, print_choice choice) {
    // `choice` is taken by value, since callers build it from parts of state.choice, which is
    // overwritten here. The host gets it before show_choice runs, because show_choice reads the
    // printer and paper back from the host and not from the state.
    state.choice = std::move(choice);
    // The shell prints with it from now on, whatever the program does with it.
    state.host->set_print_choice(state.choice);
    if (state.changed) guarded("the printing dialog's answer", [&] { state.changed(state.choice); });
    show_choice(state);
}

// GTK's own choice of printer and paper, for that printer's own sizes.
void choose_printer(printing_dialog_state& state) {
    GtkWidget* chooser = gtk_print_unix_dialog_new("Change Printer", state.dialog);
    auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(chooser);
    // The chooser opens on what is in force now: the chosen printer or the default, with the saved
    // paper. The settings and setup passed below are copies, so changing them in the chooser and
    // then cancelling alters nothing.
    const printer_state printer = state.host->printing().chosen_printer();
    gtk_print_unix_dialog_set_settings(unix_dialog, state.host->printing().settings_for(printer).get());
    gtk_print_unix_dialog_set_page_setup(unix_dialog, state.host->printing().page_setup().get());
    // Puts the paper choice into the same window, so that one "response" delivers printer and
    // paper together.
    gtk_print_unix_dialog_set_embed_page_setup(unix_dialog, TRUE);
    // Zero claims no print features that the program would carry out by itself.
    gtk_print_unix_dialog_set_manual_capabilities(unix_dialog, GtkPrintCapabilities(0));
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    // It chooses; nothing prints from it.
    if (GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_OK))
        gtk_button_set_label(GTK_BUTTON(ok), "Use");
    // Cancelling or closing the chooser arrives here too. Only OK with a printer selected changes
    // anything, and the chooser is destroyed in every case, as that call stands outside the
    // guarded part.
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer data) {
                         auto& state = *static_cast<printing_dialog_state*>(data);
                         guarded("the printer choice", [&] {
                             auto* unix_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
                             GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(unix_dialog);
                             if (response == GTK_RESPONSE_OK && printer) {
                                 // The settings are handed over to the caller and so adopted,
                                 // while the page setup below stays the chooser's and is only read
                                 // before the chooser is destroyed.
                                 auto settings = gobject_ptr<GtkPrintSettings>::adopt(
                                     gtk_print_unix_dialog_get_settings(unix_dialog));
                                 // This name is what chosen_printer() later looks up at the print
                                 // server.
                                 gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
                                 change(state, {setup_record(settings.get(),
                                                             gtk_print_unix_dialog_get_page_setup(unix_dialog)),
                                                state.choice.without_asking});
                             }
                         });
                         gtk_window_destroy(GTK_WINDOW(dialog));
                     }),
                     &state);
    gtk_window_present(GTK_WINDOW(chooser));
}

void press(printing_dialog_state& state, const std::string& button) {
    if (button == "Print without asking") {
        // Goes through the widget, so the "toggled" handler does the work as for a click. With
        // without_asking false, the button becomes active, the handler sees true against false and
        // calls change().
        gtk_check_button_set_active(GTK_CHECK_BUTTON(state.without_asking), !state.choice.without_asking);
    } else if (button == "Print Test Label") {
        // The test label's notices appear in the main window, so without one nothing is printed.
        if (auto* main = state.main.get()) state.host->printing().print_test_label(*main);
    } else if (button == "Change…") {
        choose_printer(state);
    }
}

void tell(printing_dialog_state& state) {
    const auto& hook = state.host->hooks().printing_dialog_shown;
    if (!hook) return;
    test_hooks::shown_printing_dialog shown;
    // Printer and paper are read from the labels, so the hook gets what the dialog really shows.
    shown.printer = gtk_label_get_text(GTK_LABEL(state.printer));
    shown.paper = gtk_label_get_text(GTK_LABEL(state.paper));
    shown.without_asking = state.choice.without_asking;
    // The retained dialog keeps the state alive as well, since the state is deleted only when the
    // dialog object is. That makes the captured reference valid for as long as `press` is kept;
    // after the dialog is closed it is no longer visible and a press does nothing.
    shown.press = [dialog = gobject_ptr<GtkWindow>::retain(state.dialog), &state](const std::string& button) {
        if (gtk_widget_get_visible(GTK_WIDGET(dialog.get()))) press(state, button);
    };
    guarded("the printing dialog hook", [&] { hook(shown); });
}

GtkWidget* row_label(const char* text) {
    GtkWidget* label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_END);
    gtk_widget_add_css_class(label, "dim-label");
    return label;
}

GtkWidget* value_label() {
    GtkWidget* label = gtk_label_new("");
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    return label;
}

}  // namespace

void gtk_host::printing_dialog(print_choice current, std::function<void(print_choice)> changed) {
    // May stay null. The dialog then opens without a parent, and its test button has no window to
    // report to and does nothing.
    gtk_window* main = nullptr;
    for (auto& [label, window] : m_windows)
        if (window->role() == window_role::main) main = window.get();
    // Owned here while the dialog is being built, and passed to the dialog object by release()
    // further down.
    auto state = std::make_unique<printing_dialog_state>();
    state->host = this;
    if (main) state->main = main->link();
    state->choice = std::move(current);
    state->changed = std::move(changed);
    GtkWidget* dialog = gtk_window_new();
    state->dialog = GTK_WINDOW(dialog);
    gtk_window_set_title(state->dialog, "Printing");
    gtk_window_set_resizable(state->dialog, FALSE);
    gtk_window_set_modal(state->dialog, TRUE);
    if (main) {
        gtk_window_set_transient_for(state->dialog, main->gtk());
        // Closing the main window takes the dialog, and the state attached to it, along.
        gtk_window_set_destroy_with_parent(state->dialog, TRUE);
    }
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    for (auto* set : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom, gtk_widget_set_margin_start,
                      gtk_widget_set_margin_end})
        set(grid, 18);
    state->printer = value_label();
    state->paper = value_label();
    GtkWidget* change_button = gtk_button_new_with_label("Change…");
    state->without_asking = gtk_check_button_new_with_label("Print without asking");
    GtkWidget* test_button = gtk_button_new_with_label("Print Test Label");
    gtk_grid_attach(GTK_GRID(grid), row_label("Printer"), 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), state->printer, 1, 0, 1, 1);
    // Two rows high, since it changes both the printer and the paper beside it.
    gtk_grid_attach(GTK_GRID(grid), change_button, 2, 0, 1, 2);
    gtk_widget_set_valign(change_button, GTK_ALIGN_CENTER);
    gtk_grid_attach(GTK_GRID(grid), row_label("Paper"), 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), state->paper, 1, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), state->without_asking, 1, 2, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), test_button, 1, 3, 2, 1);
    gtk_widget_set_halign(test_button, GTK_ALIGN_START);
    gtk_window_set_child(state->dialog, grid);
    // Fills the labels and the check button before any handler is connected, so the first values
    // are not reported as a change.
    show_choice(*state);

    // The handlers and the last two calls need the address after release() has left `state` empty.
    auto* raw = state.get();
    g_signal_connect(change_button, "clicked",
                     G_CALLBACK(+[](GtkButton*, gpointer data) {
                         guarded("Change…", [&] { choose_printer(*static_cast<printing_dialog_state*>(data)); });
                     }),
                     raw);
    g_signal_connect(test_button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                         guarded("Print Test Label",
                                 [&] { press(*static_cast<printing_dialog_state*>(data), "Print Test Label"); });
                     }),
                     raw);
    g_signal_connect(state->without_asking, "toggled", G_CALLBACK(+[](GtkCheckButton* check, gpointer data) {
                         auto& state = *static_cast<printing_dialog_state*>(data);
                         const bool on = gtk_check_button_get_active(check);
                         // Equal values mean that show_choice set the button, not the user.
                         // Without this return the program would be told of a choice that did not
                         // change.
                         if (on == state.choice.without_asking) return;
                         guarded("Print without asking", [&] { change(state, {state.choice.setup, on}); });
                     }),
                     raw);
    // The state goes with the dialog.
    g_object_set_data_full(G_OBJECT(dialog), "halvane-printing", state.release(),
                           +[](gpointer data) { delete static_cast<printing_dialog_state*>(data); });
    gtk_window_present(raw->dialog);
    // Comes after the window is presented, because a press from the hook is ignored while the
    // dialog is not visible.
    tell(*raw);
}

namespace {

// A small page that names the program and the time, drawn on the paper.
void draw_test_label(cairo_t* cr, double width, double height) {
    // The frame lies 2 units inside each edge: on a page 240 wide it runs from 2 to 238.
    cairo_rectangle(cr, 2, 2, width - 4, height - 4);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Sized by whichever side is tighter, so the text suits both flat and narrow labels. For 240
    // by 100, height gives 25 and width 20, so the title is 20 high with its baseline at 30, and
    // the date is 10 high with its baseline at 50.
    const double large = std::min(height / 4, width / 12);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, large);
    cairo_move_to(cr, large / 2, large * 1.5);
    cairo_show_text(cr, "Halvane test label");
    char date[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If the local time cannot be had, `date` stays empty and the label prints without it.
    if (localtime_r(&now, &local)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, large / 2);
    cairo_move_to(cr, large / 2, large * 2.5);
    cairo_show_text(cr, date);
}

// GTK's printer of that queue; the button waits for the list, which a
// page's print request never does.
gobject_ptr<GtkPrinter> find_gtk_printer(const std::string& name) {
    struct search {
        std::string name;
        gobject_ptr<GtkPrinter> found;
    } wanted{name, {}};
    // The TRUE at the end makes the call wait until the listing is over, which is why `wanted` can
    // live on the stack. The callback returns TRUE to stop at the first match and FALSE to go on.
    gtk_enumerate_printers(
        +[](GtkPrinter* printer, gpointer data) -> gboolean {
            auto* s = static_cast<search*>(data);
            if (s->name != gtk_printer_get_name(printer)) return FALSE;
            // Retained, because the listing's own reference is not ours to keep.
            s->found = gobject_ptr<GtkPrinter>::retain(printer);
            return TRUE;
        },
        &wanted, nullptr, TRUE);
    // A member is not moved on return by itself, so the move is spelled out.
    return std::move(wanted.found);
}

}  // namespace

void gtk_printing::print_test_label(gtk_window& window) {
    // The same check as for a page's job, so the test shows what a page would meet. It has already
    // put up the notice when it returns nothing.
    const auto printer = printer_for_job(window);
    if (!printer) return;
    const std::string name = shown_name(*printer);
    // The print server knowing the queue is not enough: GTK needs its own printer object for the
    // job, and its listing may lack that name.
    const auto gtk_printer = find_gtk_printer(printer->name);
    if (!gtk_printer) {
        window.show_notice(not_available_notice(name), true);
        return;
    }
    const auto setup = page_setup();
    auto job = gobject_ptr<GtkPrintJob>::adopt(
        gtk_print_job_new("Halvane test label", gtk_printer.get(), settings_for(*printer).get(), setup.get()));
    error_ptr error;
    // The surface belongs to the job, so only the drawing context made from it is destroyed below.
    cairo_surface_t* surface = gtk_print_job_get_surface(job.get(), error.out());
    if (!surface) {
        std::fprintf(stderr, "[print] cannot print the test label: %s\n", message_of(error, "no surface").c_str());
        window.show_notice(not_available_notice(name), true);
        return;
    }
    cairo_t* cr = cairo_create(surface);
    // Measured in points, the unit of GTK's print surfaces. The whole paper is used, as
    // page_setup() sets all margins to 0.
    draw_test_label(cr, gtk_page_setup_get_paper_width(setup.get(), GTK_UNIT_POINTS),
                    gtk_page_setup_get_paper_height(setup.get(), GTK_UNIT_POINTS));
    cairo_show_page(cr);
    cairo_destroy(cr);
    // Completes the drawn output before the job is sent, since sending passes on what has been
    // written by then.
    cairo_surface_finish(surface);
    struct outcome {
        watched<gtk_window> window;
        std::string printer;
    };
    // The result comes after this method has returned, so the callback gets its own copy of the
    // name and a watched window. GTK calls the last function to delete them once they are no
    // longer needed.
    gtk_print_job_send(
        job.get(),
        +[](GtkPrintJob*, gpointer data, const GError* failed) {
            auto* o = static_cast<outcome*>(data);
            if (failed) std::fprintf(stderr, "[print] the test label failed: %s\n", failed->message);
            if (auto* w = o->window.get())
                w->show_notice(failed ? not_available_notice(o->printer) : printed_notice(o->printer), failed != nullptr);
        },
        new outcome{window.link(), name}, +[](gpointer data) { delete static_cast<outcome*>(data); });
    // Counts in the same rate as pages' jobs, so a test label bears on the next route() decision.
    // The early returns above count nothing.
    m_rate.sent(print_rate::clock::now());
}

}  // namespace halvane::shell::detail

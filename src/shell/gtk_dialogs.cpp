// Message dialogs as GTK draws them. Which window a dialog goes over, when
// it waits and that it is answered once are dialog_helper's rules; here a
// dialog is built as a window of the application, over the window it is
// given, with the default button and focus its options state.
#include <utility>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

GtkMessageType message_type(dialog_kind kind) {
    switch (kind) {
        case dialog_kind::info: return GTK_MESSAGE_INFO;
        case dialog_kind::warning: return GTK_MESSAGE_WARNING;
        case dialog_kind::error: return GTK_MESSAGE_ERROR;
        case dialog_kind::question: return GTK_MESSAGE_QUESTION;
    }
    return GTK_MESSAGE_INFO;
}

// Answered exactly once: with the button chosen, or with -1 when the dialog
// goes without one, as it does with its parent window.
struct pending_answer {
    dialog_answer callback;
    GtkWidget* dialog;
    liveness open;  // ends when the dialog is destroyed
    void give(int button) {
        guarded("a dialog's answer", [&] {
            if (auto once = std::exchange(callback, {})) once(button);
        });
    }
};

// The middle of a button, in the pixels of the dialog's own surface (its
// X11 window), which holds the shadow around the dialog too.
std::optional<point> button_centre(const watched<pending_answer>& open_dialog, int button) {
    auto* p = open_dialog.get();
    if (!p) return std::nullopt;
    GtkWidget* widget = gtk_dialog_get_widget_for_response(GTK_DIALOG(p->dialog), button);
    if (!widget || !gtk_widget_get_mapped(widget)) return std::nullopt;
    const graphene_point_t middle = GRAPHENE_POINT_INIT(static_cast<float>(gtk_widget_get_width(widget)) / 2.0f,
                                                        static_cast<float>(gtk_widget_get_height(widget)) / 2.0f);
    graphene_point_t in_dialog{};
    if (!gtk_widget_compute_point(widget, p->dialog, &middle, &in_dialog)) return std::nullopt;
    double surface_x = 0, surface_y = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(p->dialog), &surface_x, &surface_y);
    return point{static_cast<int>(in_dialog.x + surface_x), static_cast<int>(in_dialog.y + surface_y)};
}

}  // namespace

dialog_closer gtk_host::message_dialog(dialog_options options, dialog_answer answer) {
    return m_dialogs->show(std::move(options), std::move(answer));
}

dialog_closer gtk_host::present_dialog(window* parent_window, const dialog_options& options, dialog_answer answer) {
    auto* parent = static_cast<gtk_window*>(parent_window);
    GtkWidget* dialog =
        gtk_message_dialog_new(parent ? parent->gtk() : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                               message_type(options.kind), GTK_BUTTONS_NONE, "%s", options.title.c_str());
    // A window of the application, so that the program's shortcuts keep
    // working while the dialog has the keyboard.
    gtk_window_set_application(GTK_WINDOW(dialog), m_app);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", options.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
    for (size_t i = 0; i < options.buttons.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), options.buttons[i].c_str(), static_cast<int>(i));
    // A dialog that leaves the keyboard to its window does not block it
    // either; a window manager also gives a modal dialog the focus of its
    // parent, whatever the dialog asks.
    gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr && options.focus != dialog_focus::none);
    const bool has_default =
        options.default_button >= 0 && options.default_button < static_cast<int>(options.buttons.size());
    if (has_default) gtk_dialog_set_default_response(GTK_DIALOG(dialog), options.default_button);

    auto stored = std::make_unique<pending_answer>(std::move(answer), dialog);
    const watched<pending_answer> open_dialog(*stored, stored->open);
    // Both handlers share the answer, which the "destroy" connection owns:
    // the dialog answers its response before it is destroyed.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                         static_cast<pending_answer*>(data)->give(response >= 0 ? response : -1);
                         gtk_window_destroy(GTK_WINDOW(d));
                     }),
                     stored.get());
    connect_with_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          auto* p = static_cast<pending_answer*>(data);
                          p->open.end();
                          p->give(-1);
                      }),
                      std::move(stored));
    if (options.focus == dialog_focus::none) {
        // Shown without taking the keyboard from the window it is over (on
        // X11; a Wayland compositor decides for itself), and with no button
        // to catch a key pressed there a moment before.
        refuse_focus_on_map(GTK_WINDOW(dialog));
        gtk_widget_set_visible(dialog, TRUE);
        gtk_window_set_focus(GTK_WINDOW(dialog), nullptr);
    } else {
        gtk_window_present(GTK_WINDOW(dialog));
        // Return chooses the default button: it is the dialog's default and holds the focus.
        if (GtkWidget* button =
                has_default ? gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), options.default_button) : nullptr)
            gtk_widget_grab_focus(button);
    }
    if (m_hooks.dialog_shown) {
        const test_hooks::shown_dialog shown{options,
                                             [open_dialog](int button) {
                                                 if (auto* p = open_dialog.get())
                                                     gtk_dialog_response(GTK_DIALOG(p->dialog), button);
                                             },
                                             [open_dialog] { return open_dialog.get() != nullptr; },
                                             [open_dialog](int button) { return button_centre(open_dialog, button); }};
        guarded("the dialog-shown hook", [&] { m_hooks.dialog_shown(shown); });
    }
    return [open_dialog] {
        if (auto* p = open_dialog.get()) gtk_window_destroy(GTK_WINDOW(p->dialog));
    };
}

}  // namespace halvane::shell::detail

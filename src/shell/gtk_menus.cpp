// The menus: what the shell's own items do here (their table, and the
// window each acts on, are standard_menus.hpp's), the menu bar with its
// check marks and keyboard shortcuts, and the dispatch of every chosen item.
// Items the shell does not know go to the program's menu listener.
#include <array>
#include <cctype>
#include <string_view>

#include "shell/gtk_host.hpp"
#include "shell/standard_menus.hpp"
#include "shell/window_rules.hpp"

namespace halvane::shell::detail {

namespace {

using run_function = void (*)(gtk_host& host, gtk_window* window);

// The command is a template argument so that each instantiation is a plain function with the
// signature of run_function and can sit in the table. The window is used without a check, so
// run_menu_item must have a window to pass.
template <const char* Command>
void edit(gtk_host&, gtk_window* window) {
    webkit_web_view_execute_editing_command(window->view(), Command);
}
// Named arrays at namespace scope, because a string literal cannot itself be a template argument
// for edit.
constexpr char undo[] = WEBKIT_EDITING_COMMAND_UNDO, redo[] = WEBKIT_EDITING_COMMAND_REDO,
               cut[] = WEBKIT_EDITING_COMMAND_CUT, copy[] = WEBKIT_EDITING_COMMAND_COPY,
               paste[] = WEBKIT_EDITING_COMMAND_PASTE, select_all[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

// Multiplies the current level, so two steps in from 1.0 give 1.1 and then 1.21, and one step out
// (1 / 1.1) undoes one step in. A factor of 0 stands for a reset to 1.0.
void zoom(gtk_window* window, double factor) {
    const double level = factor == 0 ? 1.0 : webkit_web_view_get_zoom_level(window->view()) * factor;
    webkit_web_view_set_zoom_level(window->view(), level);
}

// What each standard item does here; which window it acts on, and whether
// it acts at all, is decided by target_of (standard_menus.hpp).
constexpr std::array<std::pair<std::string_view, run_function>, 15> item_runs{{
    {"shell:about",
     [](gtk_host& host, gtk_window* window) {
         const char* name = g_get_application_name();
         dialog_options about;
         // This item can run with no window; the dialog then gets an empty parent label.
         about.parent_label = window ? window->label() : "";
         about.title = name ? name : "About";
         about.default_button = 0;
         about.focus = dialog_focus::default_button;
         // The answer callback is left empty, since nothing here depends on how the dialog is
         // closed.
         host.message_dialog(std::move(about), {});
     }},
    {"shell:quit", [](gtk_host& host, gtk_window*) { host.quit(); }},
    {"shell:undo", &edit<undo>},
    {"shell:redo", &edit<redo>},
    {"shell:cut", &edit<cut>},
    {"shell:copy", &edit<copy>},
    {"shell:paste", &edit<paste>},
    {"shell:select_all", &edit<select_all>},
    {"shell:find", [](gtk_host&, gtk_window* window) {
         if (window) window->open_find_bar();
     }},
    {"shell:zoom_in", [](gtk_host&, gtk_window* window) { zoom(window, 1.1); }},
    {"shell:zoom_out", [](gtk_host&, gtk_window* window) { zoom(window, 1 / 1.1); }},
    {"shell:zoom_reset", [](gtk_host&, gtk_window* window) { zoom(window, 0); }},
    {"shell:fullscreen",
     [](gtk_host&, gtk_window* window) {
         if (window->is_fullscreen())
             gtk_window_unfullscreen(window->gtk());
         else
             gtk_window_fullscreen(window->gtk());
     }},
    {"shell:minimize", [](gtk_host&, gtk_window* window) { gtk_window_minimize(window->gtk()); }},
    {"shell:close_window", [](gtk_host&, gtk_window* window) { window->close(); }},
}};

// The data of a check item's action.
struct check_item {
    // Watched instead of a bare pointer: the signal's data may outlast the host, and the handler
    // asks for the host again at each activation.
    watched<gtk_host> host;
    std::string id;
};

// Returns null for an id that has no entry in the table, which run_menu_item takes as nothing to
// do.
run_function find_run(std::string_view id) {
    for (const auto& [item, run] : item_runs)
        if (item == id) return run;
    return nullptr;
}

// Turns the last part of a portable shortcut into the key name that GTK's accelerator parser
// expects, for example "[" into "bracketleft" and "Enter" into "Return".
std::string key_name(const std::string& key) {
    static const std::pair<const char*, const char*> names[] = {
        {"[", "bracketleft"}, {"]", "bracketright"}, {"=", "equal"},     {"-", "minus"},     {"+", "plus"},
        {",", "comma"},       {".", "period"},       {"/", "slash"},     {";", "semicolon"}, {"0", "0"},
        {"Plus", "plus"},     {"Minus", "minus"},    {"Space", "space"}, {"Enter", "Return"}};
    for (const auto& [from, to] : names)
        if (key == from) return to;
    // A single character is lowercased, so "Z" becomes "z"; Shift has to be written out as a
    // modifier. The cast to unsigned char is needed because tolower is undefined for negative
    // values.
    if (key.size() == 1) return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
    return key;  // F11, Escape, ...
}

using menu_ptr = gobject_ptr<GMenu>;

// One menu of the bar, its items in sections between the separators. An
// item with a check mark gets an action of its own, whose boolean state GTK
// shows as the mark; the others share "app.menu", with the item's id as its
// parameter.
menu_ptr build_submenu(gtk_host& host, GtkApplication* app, const menu& m) {
    auto submenu = menu_ptr::adopt(g_menu_new());
    auto section = menu_ptr::adopt(g_menu_new());
    // Ends the current section and starts a new one. An empty section is not appended, so
    // separators that lead, trail or follow one another add nothing to the menu.
    auto flush = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
            g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(section.get()));
        section = menu_ptr::adopt(g_menu_new());
    };
    for (const auto& item : m.items) {
        // An item without an id is a separator.
        if (item.id.empty()) {
            flush();
            continue;
        }
        auto entry = gobject_ptr<GMenuItem>::adopt(g_menu_item_new(item.text.c_str(), nullptr));
        const std::string accel = gtk_accelerator(item.accelerator);
        // An item without an action is shown greyed out.
        if (item.enabled && m.enabled) {
            // The action's name together with its target, which is the form
            // gtk_application_set_accels_for_action needs to tell apart the items sharing
            // "app.menu".
            std::string detailed;
            if (item.checked) {
                detailed = "app." + host.add_check_action(item.id, *item.checked);
                g_menu_item_set_detailed_action(entry.get(), detailed.c_str());
            } else {
                // The target is used twice below, so it is held by a reference of its own instead
                // of being left floating for the first call to take.
                const variant_ptr target = sink(g_variant_new_string(item.id.c_str()));
                g_menu_item_set_action_and_target_value(entry.get(), "app.menu", target.get());
                // GLib does the formatting because the id may need quoting: "shell:quit" has a
                // colon and comes out as app.menu('shell:quit').
                detailed = chars_ptr(g_action_print_detailed_name("app.menu", target.get())).get();
            }
            if (!accel.empty()) {
                g_menu_item_set_attribute(entry.get(), "accel", "s", accel.c_str());
                // The program's own items get their keys registered here; a standard item marked
                // page_shortcut gets only the attribute set above. A disabled item gets neither.
                const standard_item* standard = find_standard_item(item.id);
                if (!standard || !standard->page_shortcut) {
                    const char* accels[] = {accel.c_str(), nullptr};
                    gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
                }
            }
        }
        g_menu_append_item(section.get(), entry.get());
    }
    // The loop flushes only at separators, so without this call the items after the last one would
    // be lost.
    flush();
    return submenu;
}

}  // namespace

// Rewrites each modifier in order and ends with the key: "CmdOrCtrl+Shift+Z" becomes
// "<Control><Shift>z". An empty shortcut stays empty, which build_submenu reads as none.
std::string gtk_accelerator(const std::string& portable) {
    if (portable.empty()) return {};
    std::string out;
    size_t start = 0;
    for (;;) {
        // "+" can itself be the key, as in "CmdOrCtrl++".
        size_t plus = portable.find('+', start);
        // In "CmdOrCtrl++" the second search starts at 10 and finds the final "+" right there, so
        // it is taken as the key and the result is "<Control>plus".
        if (plus == start && plus + 1 == portable.size()) plus = std::string::npos;
        std::string part = portable.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (plus == std::string::npos) return out + key_name(part);
        if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control")
            out += "<Control>";
        else if (part == "Shift")
            out += "<Shift>";
        else if (part == "Alt" || part == "Option")
            out += "<Alt>";
        else if (part == "Super" || part == "Cmd" || part == "Command")
            out += "<Super>";
        start = plus + 1;
    }
}

std::vector<menu> gtk_host::default_menus() {
    const char* name = g_get_application_name();
    return standard_menus(name ? name : "Application");
}

void gtk_host::set_menus(std::vector<menu> menus, menu_listener listener) {
    m_menu_listener = std::move(listener);
    // Must come before the new items are built: add_check_action numbers its actions by the size
    // of the list, which has to start from zero again.
    remove_check_actions();
    // The application outlives a host (the program can be started again in
    // one process), so the action belongs to this host and goes with it.
    m_menu_action = gobject_ptr<GSimpleAction>::adopt(g_simple_action_new("menu", G_VARIANT_TYPE_STRING));
    m_signals.emplace_back(
        m_menu_action.get(),
        g_signal_connect(m_menu_action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* id, gpointer data) {
                             guarded("a menu item", [&] {
                                 static_cast<gtk_host*>(data)->run_menu_item(g_variant_get_string(id, nullptr));
                             });
                         }),
                         this));
    // Adding an action replaces one of the same name, so a repeated call leaves a single "menu"
    // action on the application.
    g_action_map_add_action(G_ACTION_MAP(m_app), G_ACTION(m_menu_action.get()));

    auto bar = menu_ptr::adopt(g_menu_new());
    for (const auto& m : menus) {
        const auto submenu = build_submenu(*this, m_app, m);
        g_menu_append_submenu(bar.get(), m.text.c_str(), G_MENU_MODEL(submenu.get()));
    }
    gtk_application_set_menubar(m_app, G_MENU_MODEL(bar.get()));
}

// Connecting to "activate" also turns off the toggling that GSimpleAction does by itself for a
// boolean state without a handler.
std::string gtk_host::add_check_action(const std::string& id, bool checked) {
    // Numbered instead of named after the id, because action names allow only letters, digits, "-"
    // and ".", and ids may contain a colon.
    const std::string name = "menu-check-" + std::to_string(m_check_actions.size());
    auto action = gobject_ptr<GSimpleAction>::adopt(
        g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(checked)));
    // Choosing the item tells the listener; the mark changes only when the
    // program says so.
    m_signals.emplace_back(action.get(), connect_with_data(action.get(), "activate",
                                                           G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                                                               auto* item = static_cast<check_item*>(data);
                                                               guarded("a menu item", [&] {
                                                                   if (auto* host = item->host.get())
                                                                       host->run_menu_item(item->id);
                                                               });
                                                           }),
                                                           std::make_unique<check_item>(link(), id)));
    g_action_map_add_action(G_ACTION_MAP(m_app), G_ACTION(action.get()));
    m_check_actions.emplace_back(id, std::move(action));
    return name;
}

void gtk_host::remove_check_actions() {
    for (const auto& [id, action] : m_check_actions) {
        const char* name = g_action_get_name(G_ACTION(action.get()));
        // Another host on the same application may have registered the same numbered name, so the
        // action is removed only if it is still this host's.
        if (g_action_map_lookup_action(G_ACTION_MAP(m_app), name) == G_ACTION(action.get()))
            g_action_map_remove_action(G_ACTION_MAP(m_app), name);
    }
    m_check_actions.clear();
}

// Sets the state directly without activating the action, so the menu listener is not called. An id
// without a check action changes nothing.
void gtk_host::set_menu_item_checked(const std::string& id, bool checked) {
    for (const auto& [item, action] : m_check_actions)
        if (item == id) g_simple_action_set_state(action.get(), g_variant_new_boolean(checked));
}

// Both the shared "menu" action and the check actions end here. An id missing from the standard
// table goes to the program's listener, if one is set; a standard item is handled here and never
// reaches it.
void gtk_host::run_menu_item(const std::string& id) {
    const standard_item* item = find_standard_item(id);
    if (!item) {
        if (m_menu_listener) m_menu_listener(id);
        return;
    }
    // The focused window, which may be null, is only the starting point: operator_window picks the
    // window and target_of then decides whether the item acts and on which one.
    const auto target = target_of(*item, static_cast<gtk_window*>(operator_window(*this, focused_window())));
    if (!target.acts) return;
    if (const run_function run = find_run(id)) run(*this, static_cast<gtk_window*>(target.on));
}

}  // namespace halvane::shell::detail

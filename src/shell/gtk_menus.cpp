// The menus: the items that the shell acts on itself, as a table of actions
// (what each does and to which window), the menu bar and its keyboard
// shortcuts, and the dispatch of every chosen item. Items the shell does not
// know go to the program's menu listener.
#include <array>
#include <cctype>
#include <string_view>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

// The window that a shell item acts on.
enum class acts_on {
    // The program as a whole; the operator's window, if any, is only where a
    // dialog goes.
    program,
    // The window the operator is in, an output too: an output the operator
    // has clicked can be closed.
    operator_window,
    // The window the operator is in unless it is an output: what the
    // congregation sees stays full screen, at its size, with its page as it is.
    page_window,
};

struct shell_action {
    std::string_view id;
    std::string_view text;
    std::string_view accelerator;  // the portable syntax; see gtk_accelerator
    acts_on target;
    // The web view handles the shortcut itself: shown in the menu but not
    // bound, so that text fields keep their native behaviour.
    bool page_shortcut = false;
    // The text is followed by the program's name ("About Halvane").
    bool names_program = false;
    void (*run)(gtk_host& host, gtk_window* window) = nullptr;
};

template <const char* Command>
void edit(gtk_host&, gtk_window* window) {
    webkit_web_view_execute_editing_command(window->view(), Command);
}
constexpr char undo[] = WEBKIT_EDITING_COMMAND_UNDO, redo[] = WEBKIT_EDITING_COMMAND_REDO,
               cut[] = WEBKIT_EDITING_COMMAND_CUT, copy[] = WEBKIT_EDITING_COMMAND_COPY,
               paste[] = WEBKIT_EDITING_COMMAND_PASTE, select_all[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

void zoom(gtk_window* window, double factor) {
    const double level = factor == 0 ? 1.0 : webkit_web_view_get_zoom_level(window->view()) * factor;
    webkit_web_view_set_zoom_level(window->view(), level);
}

constexpr std::array shell_actions{
    shell_action{
        "shell:about", "About", "", acts_on::program, false, true,
        [](gtk_host& host, gtk_window* window) {
            const char* name = g_get_application_name();
            host.message_dialog({window ? window->label() : "", dialog_kind::info, name ? name : "About", "", {}}, {});
        }},
    shell_action{"shell:quit", "Quit", "CmdOrCtrl+Q", acts_on::program, false, true,
                 [](gtk_host& host, gtk_window*) { host.quit(); }},
    shell_action{"shell:undo", "Undo", "CmdOrCtrl+Z", acts_on::page_window, true, false, &edit<undo>},
    shell_action{"shell:redo", "Redo", "CmdOrCtrl+Shift+Z", acts_on::page_window, true, false, &edit<redo>},
    shell_action{"shell:cut", "Cut", "CmdOrCtrl+X", acts_on::page_window, true, false, &edit<cut>},
    shell_action{"shell:copy", "Copy", "CmdOrCtrl+C", acts_on::page_window, true, false, &edit<copy>},
    shell_action{"shell:paste", "Paste", "CmdOrCtrl+V", acts_on::page_window, true, false, &edit<paste>},
    shell_action{"shell:select_all", "Select All", "CmdOrCtrl+A", acts_on::page_window, true, false, &edit<select_all>},
    shell_action{"shell:zoom_in", "Zoom In", "CmdOrCtrl+Plus", acts_on::page_window, false, false,
                 [](gtk_host&, gtk_window* window) { zoom(window, 1.1); }},
    shell_action{"shell:zoom_out", "Zoom Out", "CmdOrCtrl+-", acts_on::page_window, false, false,
                 [](gtk_host&, gtk_window* window) { zoom(window, 1 / 1.1); }},
    shell_action{"shell:zoom_reset", "Actual Size", "CmdOrCtrl+0", acts_on::page_window, false, false,
                 [](gtk_host&, gtk_window* window) { zoom(window, 0); }},
    shell_action{"shell:fullscreen", "Toggle Full Screen", "F11", acts_on::page_window, false, false,
                 [](gtk_host&, gtk_window* window) {
                     if (window->is_fullscreen())
                         gtk_window_unfullscreen(window->gtk());
                     else
                         gtk_window_fullscreen(window->gtk());
                 }},
    shell_action{"shell:minimize", "Minimize", "CmdOrCtrl+M", acts_on::page_window, false, false,
                 [](gtk_host&, gtk_window* window) { gtk_window_minimize(window->gtk()); }},
    // Closing an output forgets its screen, as "Close Outputs" does.
    shell_action{"shell:close_window", "Close Window", "CmdOrCtrl+W", acts_on::operator_window, false, false,
                 [](gtk_host&, gtk_window* window) { window->close(); }},
};

const shell_action* find_action(std::string_view id) {
    for (const auto& action : shell_actions)
        if (action.id == id) return &action;
    return nullptr;
}

std::string key_name(const std::string& key) {
    static const std::pair<const char*, const char*> names[] = {
        {"[", "bracketleft"}, {"]", "bracketright"}, {"=", "equal"},     {"-", "minus"},     {"+", "plus"},
        {",", "comma"},       {".", "period"},       {"/", "slash"},     {";", "semicolon"}, {"0", "0"},
        {"Plus", "plus"},     {"Minus", "minus"},    {"Space", "space"}, {"Enter", "Return"}};
    for (const auto& [from, to] : names)
        if (key == from) return to;
    if (key.size() == 1) return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
    return key;  // F11, Escape, ...
}

using menu_ptr = gobject_ptr<GMenu>;

// One menu of the bar, its items in sections between the separators.
menu_ptr build_submenu(GtkApplication* app, const menu& m) {
    auto submenu = menu_ptr::adopt(g_menu_new());
    auto section = menu_ptr::adopt(g_menu_new());
    auto flush = [&] {
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
            g_menu_append_section(submenu.get(), nullptr, G_MENU_MODEL(section.get()));
        section = menu_ptr::adopt(g_menu_new());
    };
    for (const auto& item : m.items) {
        if (item.id.empty()) {
            flush();
            continue;
        }
        auto entry = gobject_ptr<GMenuItem>::adopt(g_menu_item_new(item.text.c_str(), nullptr));
        const std::string accel = gtk_accelerator(item.accelerator);
        // An item without an action is shown greyed out.
        if (item.enabled && m.enabled) {
            const variant_ptr target = sink(g_variant_new_string(item.id.c_str()));
            g_menu_item_set_action_and_target_value(entry.get(), "app.menu", target.get());
            if (!accel.empty()) {
                g_menu_item_set_attribute(entry.get(), "accel", "s", accel.c_str());
                const shell_action* action = find_action(item.id);
                if (!action || !action->page_shortcut) {
                    const chars_ptr detailed(g_action_print_detailed_name("app.menu", target.get()));
                    const char* accels[] = {accel.c_str(), nullptr};
                    gtk_application_set_accels_for_action(app, detailed.get(), accels);
                }
            }
        }
        g_menu_append_item(section.get(), entry.get());
    }
    flush();
    return submenu;
}

}  // namespace

std::string gtk_accelerator(const std::string& portable) {
    if (portable.empty()) return {};
    std::string out;
    size_t start = 0;
    for (;;) {
        // "+" can itself be the key, as in "CmdOrCtrl++".
        size_t plus = portable.find('+', start);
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
    const std::string app = name ? name : "Application";
    const auto item = [&app](std::string_view id) -> menu_item {
        const shell_action& action = *find_action(id);
        std::string text(action.text);
        if (action.names_program) text += " " + app;
        return {std::string(id), std::move(text), std::string(action.accelerator)};
    };
    const menu_item separator{"", "", ""};
    return {
        {app, true, {item("shell:about"), separator, item("shell:quit")}},
        {"Edit",
         true,
         {item("shell:undo"), item("shell:redo"), separator, item("shell:cut"), item("shell:copy"), item("shell:paste"),
          item("shell:select_all")}},
        {"View",
         true,
         {item("shell:zoom_in"), item("shell:zoom_out"), item("shell:zoom_reset"), separator,
          item("shell:fullscreen")}},
        {"Window", true, {item("shell:minimize"), item("shell:close_window")}},
        {"Help", true, {item("shell:about")}},
    };
}

void gtk_host::set_menus(std::vector<menu> menus, menu_listener listener) {
    m_menu_listener = std::move(listener);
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
    g_action_map_add_action(G_ACTION_MAP(m_app), G_ACTION(m_menu_action.get()));

    auto bar = menu_ptr::adopt(g_menu_new());
    for (const auto& m : menus) {
        const auto submenu = build_submenu(m_app, m);
        g_menu_append_submenu(bar.get(), m.text.c_str(), G_MENU_MODEL(submenu.get()));
    }
    gtk_application_set_menubar(m_app, G_MENU_MODEL(bar.get()));
}

void gtk_host::run_menu_item(const std::string& id) {
    const shell_action* action = find_action(id);
    if (!action) {
        if (m_menu_listener) m_menu_listener(id);
        return;
    }
    gtk_window* front = operator_window();
    switch (action->target) {
        case acts_on::program: action->run(*this, front); break;
        case acts_on::operator_window:
            if (front) action->run(*this, front);
            break;
        case acts_on::page_window:
            if (front && !front->is_presentation()) action->run(*this, front);
            break;
    }
}

}  // namespace halvane::shell::detail

// The application menus and their keyboard shortcuts.
#include <cctype>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

// Shortcuts that the web view already handles on its own are shown in the
// menu but not bound, so that text fields keep their native behaviour.
bool handled_by_web_view(const std::string& id) {
    return id == "shell:undo" || id == "shell:redo" || id == "shell:cut" || id == "shell:copy" ||
           id == "shell:paste" || id == "shell:select_all";
}

std::string key_name(const std::string& key) {
    static const std::pair<const char*, const char*> names[] = {
        {"[", "bracketleft"}, {"]", "bracketright"}, {"=", "equal"},  {"-", "minus"},  {"+", "plus"},
        {",", "comma"},       {".", "period"},       {"/", "slash"},  {";", "semicolon"}, {"0", "0"},
        {"Plus", "plus"},     {"Minus", "minus"},    {"Space", "space"}, {"Enter", "Return"}};
    for (const auto& [from, to] : names)
        if (key == from) return to;
    if (key.size() == 1) return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
    return key;  // F11, Escape, ...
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

std::vector<menu> standard_menus() {
    const char* name = g_get_application_name();
    const std::string app = name ? name : "Application";
    return {
        {app, true, {{"shell:about", "About " + app, ""}, {"", "", ""}, {"shell:quit", "Quit " + app, "CmdOrCtrl+Q"}}},
        {"Edit",
         true,
         {{"shell:undo", "Undo", "CmdOrCtrl+Z"},
          {"shell:redo", "Redo", "CmdOrCtrl+Shift+Z"},
          {"", "", ""},
          {"shell:cut", "Cut", "CmdOrCtrl+X"},
          {"shell:copy", "Copy", "CmdOrCtrl+C"},
          {"shell:paste", "Paste", "CmdOrCtrl+V"},
          {"shell:select_all", "Select All", "CmdOrCtrl+A"}}},
        {"View",
         true,
         {{"shell:zoom_in", "Zoom In", "CmdOrCtrl+Plus"},
          {"shell:zoom_out", "Zoom Out", "CmdOrCtrl+-"},
          {"shell:zoom_reset", "Actual Size", "CmdOrCtrl+0"},
          {"", "", ""},
          {"shell:fullscreen", "Toggle Full Screen", "F11"}}},
        {"Window",
         true,
         {{"shell:minimize", "Minimize", "CmdOrCtrl+M"}, {"shell:close_window", "Close Window", "CmdOrCtrl+W"}}},
        {"Help", true, {{"shell:about", "About " + app, ""}}},
    };
}

void install_menus(gtk_host& host, const std::vector<menu>& menus) {
    GtkApplication* app = host.app();
    // The application outlives a host (the program can be started again in
    // one process), so the action belongs to this host and goes with it.
    auto action = gobject_ptr<GSimpleAction>::adopt(g_simple_action_new("menu", G_VARIANT_TYPE_STRING));
    g_signal_connect(action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* id, gpointer data) {
                         guarded("a menu item", [&] {
                             static_cast<gtk_host*>(data)->run_menu_item(g_variant_get_string(id, nullptr));
                         });
                     }),
                     &host);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
    host.own_menu_action(std::move(action));

    GMenu* bar = g_menu_new();
    for (const auto& m : menus) {
        GMenu* submenu = g_menu_new();
        GMenu* section = g_menu_new();
        auto flush = [&] {
            if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
            g_object_unref(section);
            section = g_menu_new();
        };
        for (const auto& item : m.items) {
            if (item.id.empty()) {
                flush();
                continue;
            }
            GMenuItem* entry = g_menu_item_new(item.text.c_str(), nullptr);
            const std::string accel = gtk_accelerator(item.accelerator);
            // An item without an action is shown greyed out.
            if (item.enabled && m.enabled) {
                GVariant* target = g_variant_new_string(item.id.c_str());
                g_menu_item_set_action_and_target_value(entry, "app.menu", target);
                if (!accel.empty()) {
                    g_menu_item_set_attribute(entry, "accel", "s", accel.c_str());
                    if (!handled_by_web_view(item.id)) {
                        gchar* detailed = g_action_print_detailed_name("app.menu", g_variant_new_string(item.id.c_str()));
                        const char* accels[] = {accel.c_str(), nullptr};
                        gtk_application_set_accels_for_action(app, detailed, accels);
                        g_free(detailed);
                    }
                }
            }
            g_menu_append_item(section, entry);
            g_object_unref(entry);
        }
        flush();
        g_object_unref(section);
        g_menu_append_submenu(bar, m.text.c_str(), G_MENU_MODEL(submenu));
        g_object_unref(submenu);
    }
    gtk_application_set_menubar(app, G_MENU_MODEL(bar));
    g_object_unref(bar);
}

}  // namespace halvane::shell::detail

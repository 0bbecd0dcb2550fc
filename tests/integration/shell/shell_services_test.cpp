// Desktop services of the shell: monitors, message dialogs and menus.
#include <gio/gio.h>

#include "app_fixture.hpp"
#include "own_desktop.hpp"

namespace halvane::testing {
namespace {

// The dialog test types into the focused window.
class shell_services_test : public on_own_desktop<app_fixture> {};

TEST_F(shell_services_test, lists_the_attached_screen_and_finds_the_window_on_it) {
    start_program();
    auto screens = host().monitors();
    ASSERT_FALSE(screens.empty());
    // The test display is one screen of 1920 x 1080.
    EXPECT_EQ(screens.front().geometry, (shell::rect{0, 0, 1920, 1080}));
    ASSERT_TRUE(wait_for([&] { return main_window()->current_monitor().has_value(); }));
    EXPECT_EQ(main_window()->current_monitor()->geometry, screens.front().geometry);
}

TEST_F(shell_services_test, a_message_dialog_answers_later_without_holding_up_the_windows) {
    start_program();
    ASSERT_TRUE(wait_for_load("main"));
    std::optional<int> answer;
    host().message_dialog({"main", shell::dialog_kind::question, "Update ready", "Restart now?", {"Later", "Restart"}},
                          [&](int button) { answer = button; });
    std::string id;
    ASSERT_TRUE(wait_for(
        [&] {
            return !(id = command_output("xdotool search --onlyvisible --name '^Update ready$' | head -n1")).empty();
        },
        10s));
    // The dialog waits; the pages go on running meanwhile.
    EXPECT_EQ(eval(main_window(), "return 6 * 7"), 42);
    EXPECT_FALSE(answer.has_value());

    // Return activates the focused button: the first one. It is pressed
    // once, when the dialog has the keyboard focus, so that it cannot land
    // in another window.
    command_output("xdotool windowactivate --sync " + id + " 2>/dev/null");
    ASSERT_TRUE(wait_for([&] { return command_output("xdotool getactivewindow 2>/dev/null") == id; }, 10s));
    command_output("xdotool key Return");
    ASSERT_TRUE(wait_for([&] { return answer.has_value(); }, 10s));
    EXPECT_EQ(answer, 0);
}

TEST_F(shell_services_test, a_dialog_without_focus_leaves_the_keyboard_to_the_window_it_is_over) {
    start_program();
    ASSERT_TRUE(wait_for_load("main"));
    main_window()->focus();
    const auto active = [] { return command_output("xdotool getactivewindow getwindowname 2>/dev/null"); };
    ASSERT_TRUE(wait_for([&] { return active() == "Halvane"; }, 10s));
    std::optional<int> answer;
    shell::dialog_options question;
    question.title = "Update ready";
    question.message = "Restart now?";
    question.buttons = {"Later", "Restart now"};
    question.default_button = 0;
    question.focus = shell::dialog_focus::none;
    auto close = host().message_dialog(question, [&](int button) { answer = button; });
    ASSERT_TRUE(wait_for(
        [&] { return !command_output("xdotool search --onlyvisible --name '^Update ready$' | head -n1").empty(); },
        10s));
    // A key meant for the page a moment later does not answer the question.
    command_output("xdotool key Return space");
    shell::iterate_until([] { return false; }, 500ms);
    EXPECT_EQ(active(), "Halvane");
    EXPECT_FALSE(answer.has_value());
    close();
    EXPECT_EQ(answer, -1);
}

// The action of the menu bar's item with this text, as GTK would show and
// activate it, or an empty name.
std::string menu_bar_action(GMenuModel* model, const std::string& text) {
    for (int i = 0; model && i < g_menu_model_get_n_items(model); ++i) {
        gchar* label = nullptr;
        gchar* action = nullptr;
        const bool has_label = g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
        const bool has_action = g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
        const std::string found = has_label && has_action && text == label ? action : "";
        g_free(label);
        g_free(action);
        if (!found.empty()) return found;
        for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
            GMenuModel* inner = g_menu_model_get_item_link(model, i, link);
            const std::string deeper = menu_bar_action(inner, text);
            if (inner) g_object_unref(inner);
            if (!deeper.empty()) return deeper;
        }
    }
    return "";
}

TEST_F(shell_services_test, a_menu_item_with_a_check_mark_shows_the_state_the_program_sets) {
    start_host();
    std::vector<std::string> chosen;
    shell::menu presenting{"Present", true, {}};
    presenting.items.push_back({.id = "black_out", .text = "Black Out", .accelerator = "", .enabled = true,
                                .checked = false});
    host().set_menus({presenting}, [&](const std::string& id) { chosen.push_back(id); });

    GApplication* app = g_application_get_default();
    ASSERT_NE(app, nullptr);
    GMenuModel* bar = nullptr;
    g_object_get(app, "menubar", &bar, nullptr);
    const std::string detailed = menu_bar_action(bar, "Black Out");
    if (bar) g_object_unref(bar);
    ASSERT_EQ(detailed.rfind("app.", 0), 0u) << detailed;
    const std::string name = detailed.substr(4);
    const auto state = [&] {
        GVariant* value = g_action_group_get_action_state(G_ACTION_GROUP(app), name.c_str());
        const bool on = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        if (value) g_variant_unref(value);
        return on;
    };
    EXPECT_FALSE(state());
    // Choosing the item tells the listener and leaves the mark to the program.
    g_action_group_activate_action(G_ACTION_GROUP(app), name.c_str(), nullptr);
    EXPECT_EQ(chosen, (std::vector<std::string>{"black_out"}));
    EXPECT_FALSE(state());
    host().set_menu_item_checked("black_out", true);
    EXPECT_TRUE(state());
    host().set_menu_item_checked("black_out", false);
    EXPECT_FALSE(state());
}

}  // namespace
}  // namespace halvane::testing

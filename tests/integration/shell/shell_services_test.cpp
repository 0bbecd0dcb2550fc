// Desktop services of the shell: monitors and message dialogs.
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

}  // namespace
}  // namespace halvane::testing

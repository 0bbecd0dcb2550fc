// The Go menu's shortcuts, pressed on the keyboard while a popup has the
// focus: each acts on the main window, never on the popup.
#include <cstdio>

#include "nav_fixture.hpp"
#include "own_desktop.hpp"

namespace halvane::testing {
namespace {

// It types on the keyboard of a display of its own.
class nav_go_menu : public on_own_desktop<nav_fixture> {
protected:
    // The main window on a service page after the sign-in page, and a popup
    // in front of it with the keyboard focus.
    void SetUp() override {
        on_own_desktop::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_on(plain_page));
        eval(main_window(), "window.open('/pages/nav_popup.html'); return true");
        ASSERT_TRUE(wait_for_page("popup-0", popup_page));
        popup()->focus();
        ASSERT_TRUE(wait_for([&] { return active_window_name() == "Popup page"; }));
        eval(popup(), "window.kept = true; return true");
    }

    void TearDown() override {
        // The popup kept the focus, its page and its address throughout.
        if (popup()) {
            EXPECT_EQ(active_window_name(), "Popup page");
            EXPECT_EQ(eval(popup(), "return window.kept === true && location.href"), popup_page);
        }
        on_own_desktop::TearDown();
    }

    static std::string active_window_name() {
        return command_output("xdotool getactivewindow getwindowname 2>/dev/null");
    }
    // Keys go to the window that has the focus, as a user's would.
    static void press(const std::string& keys) { command_output("xdotool key --clearmodifiers " + keys); }

    shell::window* popup() { return host().find_window("popup-0"); }

    // Presses Reload and waits until the main window has loaded its page again.
    void reload_main() {
        eval(main_window(), "window.kept = true; return true");
        press("ctrl+r");
        EXPECT_TRUE(wait_for([&] {
            auto state = try_eval(main_window(), "return window.kept === undefined && document.readyState", 2s);
            return state && *state == "\"complete\"";
        }));
    }

    // Presses a key that should change nothing, then Reload as a marker: once
    // the main window has reloaded, the first key has been handled too.
    void press_then_reload(const std::string& keys) {
        press(keys);
        reload_main();
    }

    std::size_t requests_for(const std::string& path) {
        std::size_t count = 0;
        for (const auto& r : m_stand_in->requests()) count += r["path"] == path;
        return count;
    }

    nlohmann::json main_history() { return eval(main_window(), "return [location.href, history.length]"); }

    const std::string plain_page = page(service_base, "nav_plain.html");
    const std::string popup_page = page(service_base, "nav_popup.html");
    const std::string login_page = service_base + "/login?app=desktop";
    const std::string admin_page = service_base + "/admin";
};

TEST_F(nav_go_menu, each_item_acts_on_the_main_window) {
    // Reload: the main window loads its page again.
    m_stand_in->clear();
    reload_main();
    EXPECT_EQ(main_history(), (nlohmann::json{plain_page, 2}));
    EXPECT_EQ(requests_for("/pages/nav_plain.html"), 1u);
    EXPECT_EQ(requests_for("/pages/nav_popup.html"), 0u);

    // Home adds an entry to the history.
    press("ctrl+shift+h");
    EXPECT_TRUE(wait_for_page("main", admin_page));
    EXPECT_EQ(main_history(), (nlohmann::json{admin_page, 3}));

    press("ctrl+bracketleft");
    EXPECT_TRUE(wait_for_page("main", plain_page));
    press("ctrl+bracketright");
    EXPECT_TRUE(wait_for_page("main", admin_page));
    EXPECT_EQ(main_history(), (nlohmann::json{admin_page, 3}));
}

TEST_F(nav_go_menu, back_and_forward_at_the_ends_of_the_history_change_nothing) {
    press_then_reload("ctrl+bracketright");
    EXPECT_EQ(main_history(), (nlohmann::json{plain_page, 2}));

    press("ctrl+bracketleft");
    ASSERT_TRUE(wait_for_page("main", login_page));
    press_then_reload("ctrl+bracketleft");
    EXPECT_EQ(main_history(), (nlohmann::json{login_page, 2}));
}

TEST_F(nav_go_menu, reload_and_home_work_from_an_embedded_page) {
    const std::string offline_page = "halvane://localhost/offline.html";
    ASSERT_NO_FATAL_FAILURE(show_in_main(offline_page));
    reload_main();
    EXPECT_EQ(main_history(), (nlohmann::json{offline_page, 3}));

    press("ctrl+shift+h");
    EXPECT_TRUE(wait_for_page("main", admin_page));
    EXPECT_EQ(main_history(), (nlohmann::json{admin_page, 4}));
}

// The program's shortcuts while one of its own dialogs has the keyboard: the
// dialog is a window of the application, so they still act on the main window.
class nav_go_menu_over_a_dialog : public on_own_desktop<nav_fixture> {
protected:
    static std::string active_window_name() {
        return command_output("xdotool getactivewindow getwindowname 2>/dev/null");
    }
};

TEST_F(nav_go_menu_over_a_dialog, home_acts_on_the_main_window_while_a_dialog_has_the_keyboard) {
    const std::string plain_page = page(service_base, "nav_plain.html");
    ASSERT_NO_FATAL_FAILURE(start_on(plain_page));
    main_window()->focus();
    ASSERT_TRUE(wait_for([&] { return active_window_name() == "Halvane"; }));
    shell::dialog_options notice;
    notice.title = "A question of the program";
    notice.message = "It holds the keyboard.";
    notice.buttons = {"OK"};
    notice.default_button = 0;
    notice.focus = shell::dialog_focus::default_button;
    int answer = -2;
    auto close = host().message_dialog(notice, [&](int button) { answer = button; });
    ASSERT_TRUE(wait_for([&] { return active_window_name() == notice.title; })) << active_window_name();

    command_output("xdotool key --clearmodifiers ctrl+shift+h");
    EXPECT_TRUE(wait_for_page("main", service_base + "/admin")) << "main shows " << main_window()->url();
    EXPECT_EQ(answer, -2) << "the dialog is still up, unanswered";
    close();
    EXPECT_EQ(answer, -1);
}

}  // namespace
}  // namespace halvane::testing

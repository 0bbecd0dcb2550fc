// The main window as start-up builds it, its geometry across restarts, the
// hand-over from a second copy and the start-up failure messages.
#include <fstream>

#include "app/startup.hpp"
#include "app_fixture.hpp"

namespace halvane::testing {
namespace {

class main_window_test : public app_fixture {
protected:
    // The size of the page's viewport, as the page sees it.
    nlohmann::json page_size(shell::window* window) { return eval(window, "return [innerWidth, innerHeight]"); }
};

TEST_F(main_window_test, opens_on_the_start_page_at_its_first_size_with_a_fixed_title) {
    start_program();
    auto* main = main_window();
    EXPECT_EQ(main->label(), "main");
    EXPECT_EQ(main->title(), "Halvane");
    EXPECT_TRUE(
        wait_for_url(main, [](const std::string& u) { return u.starts_with("halvane://localhost/index.html"); }));
    // The page gets the first size in full; the menu bar comes on top of it.
    EXPECT_TRUE(wait_for([&] { return page_size(main) == nlohmann::json{1280, 820}; }));
    EXPECT_EQ(page_size(main), (nlohmann::json{1280, 820}));

    // The page's own title never reaches the main window. The page changes
    // its address after its title, as a marker: the web view reports both in
    // that order, so once the new address has arrived the title has too.
    eval(main, "document.title = 'Something else'; location.hash = 'title-set'; return true");
    ASSERT_TRUE(wait_for_url(main, [](const std::string& u) { return u.ends_with("#title-set"); }));
    EXPECT_EQ(main->title(), "Halvane");
}

TEST_F(main_window_test, cannot_be_made_smaller_than_its_minimum) {
    start_program();
    auto* main = main_window();
    ASSERT_TRUE(wait_for([&] { return main->inner_size().width > 0; }));
    main->resize({400, 300});
    // The window shrinks no further than the page's minimum.
    EXPECT_TRUE(wait_for([&] { return page_size(main) == nlohmann::json{900, 600}; }));
    EXPECT_EQ(page_size(main), (nlohmann::json{900, 600}));
}

TEST_F(main_window_test, later_launches_restore_size_and_position) {
    start_program();
    auto* main = main_window();
    ASSERT_TRUE(wait_for([&] { return main->position().has_value(); }));
    main->resize({1000, 700});
    ASSERT_TRUE(main->move_to({120, 90}));
    ASSERT_TRUE(wait_for([&] {
        return main->inner_size() == shell::size{1000, 700} && main->position() == shell::point{120, 90};
    }));
    stop_program();  // the program ends

    start_program();
    main = main_window();
    EXPECT_TRUE(wait_for([&] { return main->position() == shell::point{120, 90} && main->inner_size().width > 0; }));
    EXPECT_EQ(main->position(), (shell::point{120, 90}));
    EXPECT_EQ(main->inner_size(), (shell::size{1000, 700}));
}

TEST_F(main_window_test, a_saved_position_off_every_screen_is_not_restored) {
    auto folder = m_home / "data" / std::string(app::application_options().app_id);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "window-state.json")
        << R"({"main":{"width":1100,"height":700,"x":5000,"y":4000,"maximized":false,"fullscreen":false,"visible":true,"decorated":true}})";
    start_program();
    auto* main = main_window();
    ASSERT_TRUE(wait_for([&] { return main->position().has_value() && main->inner_size().width > 0; }));
    auto where = *main->position();
    EXPECT_LT(where.x, 1920);
    EXPECT_LT(where.y, 1080);
    EXPECT_EQ(main->inner_size(), (shell::size{1100, 700}));
}

TEST_F(main_window_test, a_second_start_without_a_main_window_changes_nothing) {
    start_program();
    main_window()->close();
    ASSERT_TRUE(wait_for([&] { return main_window() == nullptr; }));
    app::on_second_instance(host());
    EXPECT_EQ(main_window(), nullptr);
}

TEST_F(main_window_test, a_second_start_shows_a_hidden_main_window) {
    start_program();
    auto* main = main_window();
    ASSERT_TRUE(wait_for([&] { return main->position().has_value(); }));
    main->hide();
    ASSERT_TRUE(wait_for([&] { return !main->is_visible(); }));
    app::on_second_instance(host());
    EXPECT_TRUE(wait_for([&] { return main->is_visible() && main->position().has_value(); }));
}

TEST_F(main_window_test, a_slow_service_keeps_the_start_page_until_it_answers) {
    m_stand_in->set_delay(1500);
    start_program();
    auto* main = main_window();
    // The probe is on its way: the start page waits with its loading panel.
    ASSERT_TRUE(wait_for([&] {
        for (const auto& r : m_stand_in->requests())
            if (r["path"].get<std::string>().starts_with("/favicon.ico")) return true;
        return false;
    }));
    EXPECT_TRUE(main->url().starts_with("halvane://localhost/index.html"));
    EXPECT_TRUE(wait_for_url(
        main, [](const std::string& u) { return u == "https://app.halvane.test/login?app=desktop"; }, 20s))
        << main->url();
}

TEST_F(main_window_test, failures_are_reported_with_their_messages) {
    struct row {
        shell::run_result result;
        std::string expected;
    };
    const row rows[] = {
        {{1, "bad identifier", std::nullopt}, "error while running Halvane: bad identifier\n"},
        {{1, std::nullopt, "window failed"}, "Failed to setup app: window failed\n"},
    };
    for (const auto& r : rows) {
        ::testing::internal::CaptureStderr();
        int status = app::report(r.result);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.expected);
        EXPECT_NE(status, 0);
    }
}

TEST_F(main_window_test, a_main_window_that_cannot_be_built_fails_start_up) {
    start_host();
    shell::window_options taken;
    taken.label = "main";
    taken.url = "about:blank";
    ASSERT_TRUE(host().build_window(taken));
    auto started = app::start(host());
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find("main"), std::string::npos);
}

}  // namespace
}  // namespace halvane::testing

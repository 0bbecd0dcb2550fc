// The main window as start-up builds it, its geometry across restarts, the
// hand-over from a second copy and the start-up failure messages.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app/startup.hpp"
#include "app_fixture.hpp"

namespace halvane::testing {
namespace {

class main_window_test : public app_fixture {};

TEST_F(main_window_test, opens_on_the_start_page_at_its_first_size_with_a_fixed_title) {
    start_program();
    auto* main = main_window();
    EXPECT_EQ(main->label(), "main");
    EXPECT_EQ(main->title(), "Halvane");
    EXPECT_TRUE(wait_for_url(main, [](const std::string& u) { return u.starts_with("halvane://localhost/index.html"); }));
    ASSERT_TRUE(wait_for([&] { return main->inner_size().width > 0; }));
    EXPECT_EQ(main->inner_size(), (shell::size{1280, 820}));

    // The page's own title never reaches the main window.
    eval(main, "document.title = 'Something else'; return true");
    wait_for([] { return false; }, 300ms);
    EXPECT_EQ(main->title(), "Halvane");
}

TEST_F(main_window_test, cannot_be_made_smaller_than_its_minimum) {
    start_program();
    auto* main = main_window();
    ASSERT_TRUE(wait_for([&] { return main->inner_size().width > 0; }));
    main->resize({400, 300});
    wait_for([&] { return main->inner_size().width < 1280; }, 2s);
    auto size = main->inner_size();
    EXPECT_GE(size.width, 900);
    EXPECT_GE(size.height, 600);
}

TEST_F(main_window_test, later_launches_restore_size_and_position) {
    start_program();
    auto* main = main_window();
    ASSERT_TRUE(wait_for([&] { return main->position().has_value(); }));
    main->resize({1000, 700});
    ASSERT_TRUE(main->move_to({120, 90}));
    ASSERT_TRUE(wait_for([&] { return main->inner_size() == shell::size{1000, 700} && main->position() == shell::point{120, 90}; }));
    m_session.reset();  // the program ends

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
    EXPECT_TRUE(wait_for_url(main, [](const std::string& u) { return u == "https://app.halvane.test/login?app=desktop"; }, 20s))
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

// The real program, started twice on the test's own session bus.
class single_instance_test : public app_fixture {
protected:
    void TearDown() override {
        for (pid_t pid : m_children) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        app_fixture::TearDown();
    }
    pid_t launch() {
        pid_t pid = fork();
        if (pid == 0) {
            execl(HALVANE_PROGRAM, HALVANE_PROGRAM, nullptr);
            _exit(127);
        }
        m_children.push_back(pid);
        return pid;
    }
    std::vector<pid_t> m_children;
    std::string run(const std::string& command) {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[512];
            while (fgets(buffer, sizeof buffer, p)) out += buffer;
            pclose(p);
        }
        return out;
    }
    std::string main_window_id() {
        std::string id = run("xdotool search --onlyvisible --name '^Halvane$' 2>/dev/null | head -n1");
        while (!id.empty() && (id.back() == '\n')) id.pop_back();
        return id;
    }
};

TEST_F(single_instance_test, a_second_copy_hands_over_and_the_first_comes_forward) {
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under the test command's private bus";
    pid_t first = launch();
    std::string id;
    ASSERT_TRUE(wait_for([&] { return !(id = main_window_id()).empty(); }, 20s));
    auto wm_state = [&] { return run("xprop -id " + id + " WM_STATE _NET_WM_STATE"); };
    // Minimise only once the window manager has taken the window in.
    ASSERT_TRUE(wait_for([&] { return wm_state().find("Normal") != std::string::npos; }, 15s));
    ASSERT_TRUE(wait_for([&] {
        if (wm_state().find("HIDDEN") != std::string::npos) return true;
        run("xdotool windowminimize " + id);
        return wm_state().find("HIDDEN") != std::string::npos;
    }, 15s));

    pid_t second = launch();
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return waitpid(second, &status, WNOHANG) == second; }, 10s));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(wait_for([&] { return wm_state().find("HIDDEN") == std::string::npos; }, 15s));
    EXPECT_TRUE(wait_for([&] { return run("xdotool getactivewindow") == id + "\n"; }, 15s)) << "not focused";
    // Still one main window.
    EXPECT_EQ(run("xdotool search --onlyvisible --name '^Halvane$' | wc -l"), "1\n");
}

}  // namespace
}  // namespace halvane::testing

// The real program's notifications on the desktop: a stand-in of the
// notification server on the test's own bus records what the program sends
// and clicks on it. A click (XTEST) on the web app's page asks; once allowed
// the page's notification reaches the server with its title, body and the
// program's icon, and a click on it brings the main window to the front and
// the page hears it. The answer outlives a restart.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "app_fixture.hpp"
#include "config.hpp"
#include "notification_server.hpp"
#include "own_desktop.hpp"
#include "test_paths.hpp"

namespace halvane::testing {
namespace {

using json = nlohmann::json;

class notifications : public on_own_desktop<app_fixture> {
protected:
    void SetUp() override {
        on_own_desktop::SetUp();
        // On the bus before the program's first notification.
        m_server.emplace();
        ASSERT_TRUE(wait_for([&] { return m_server->owned(); }));
        m_stand_in->set_login_page("/pages/notify.html");
    }
    void TearDown() override {
        end_program();
        m_server.reset();
        on_own_desktop::TearDown();
    }

    void launch() {
        int input[2], output[2];
        ASSERT_EQ(pipe(input), 0);
        ASSERT_EQ(pipe(output), 0);
        const std::string proxy = m_stand_in->proxy_url();
        m_pid = fork();
        if (m_pid == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            close(input[1]);
            close(output[0]);
            setenv("HALVANE_TEST_PROXY", proxy.c_str(), 1);
            execl(paths::program_on_stand_in, paths::program_on_stand_in, nullptr);
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        m_to_program = input[1];
        m_from_program = output[0];
        fcntl(m_from_program, F_SETFL, O_NONBLOCK);
    }
    void end_program() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        close(m_to_program);
        close(m_from_program);
        m_dialogs.clear();
        m_unread.clear();
        // The engine's processes end a moment after the program.
        wait_for([] { return false; }, 500ms);
    }

    // The dialogs the program has shown, as it wrote them.
    const std::vector<json>& dialogs() {
        char buffer[4096];
        for (ssize_t got; (got = read(m_from_program, buffer, sizeof buffer)) > 0;)
            m_unread.append(buffer, static_cast<std::size_t>(got));
        for (auto end = m_unread.find('\n'); end != std::string::npos; end = m_unread.find('\n')) {
            m_dialogs.push_back(json::parse(m_unread.substr(0, end)));
            m_unread.erase(0, end + 1);
        }
        return m_dialogs;
    }
    void choose(int button) {
        const std::string line = "choose " + std::to_string(button) + "\n";
        ASSERT_EQ(write(m_to_program, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    // What the page has reported, in order.
    std::vector<std::string> reports() {
        std::vector<std::string> seen;
        const std::string mark = "/pages/plain.html?report=";
        for (const auto& request : m_stand_in->requests()) {
            const std::string path = request["path"];
            if (path.rfind(mark, 0) != 0) continue;
            char* text = g_uri_unescape_string(path.c_str() + mark.size(), nullptr);
            seen.emplace_back(text ? text : "");
            g_free(text);
        }
        return seen;
    }
    bool reported(const std::string& what) {
        const auto seen = reports();
        return std::ranges::find(seen, what) != seen.end();
    }

    std::string main_window_id() {
        return command_output("timeout 10 xdotool search --onlyvisible --name '^Halvane$' 2>/dev/null | head -n1");
    }
    void click_main_window() {
        std::string id;
        ASSERT_TRUE(wait_for([&] { return !(id = main_window_id()).empty(); }));
        command_output("timeout 10 xdotool windowactivate --sync " + id + " mousemove --window " + id +
                       " 640 400 click 1");
    }
    // Starts the program and waits until the test page has reported its load.
    void start_on_test_page(const std::string& loaded) {
        m_stand_in->clear();
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_TRUE(wait_for([&] { return reported(loaded); }, 30s)) << "reports: " << json(reports()).dump();
    }

    std::optional<notification_server> m_server;
    pid_t m_pid = -1;
    int m_to_program = -1;
    int m_from_program = -1;
    std::string m_unread;
    std::vector<json> m_dialogs;
};

TEST_F(notifications, an_allowed_page_reaches_the_desktop_and_a_click_on_it_comes_back) {
    ASSERT_NO_FATAL_FAILURE(start_on_test_page("loaded default"));
    ASSERT_NO_FATAL_FAILURE(click_main_window());
    ASSERT_TRUE(wait_for([&] { return !dialogs().empty(); }));
    EXPECT_EQ(dialogs().back(), (json{{"title", "Allow notifications?"},
                                      {"message", "app.halvane.test wants to show notifications."},
                                      {"buttons", {"Don't Allow", "Allow"}},
                                      {"default", 0},
                                      {"parent", "main"}}));
    choose(1);
    ASSERT_TRUE(wait_for([&] { return m_server->shown().size() == 1; })) << json(reports()).dump();
    const auto shown = m_server->shown().front();
    EXPECT_EQ(shown.summary, "Service at 10");
    EXPECT_EQ(shown.body, "Doors open at 9:30");
    // The icon that the package installs under the identifier, by name.
    EXPECT_EQ(shown.image_path, config::app_id);
    EXPECT_EQ(shown.desktop_entry, config::app_id);
    EXPECT_EQ(shown.app_name, "Halvane");
    EXPECT_NE(std::ranges::find(shown.actions, "default"), shown.actions.end());
    EXPECT_TRUE(reported("answer granted"));

    // Another window in front, then the click on the notification.
    const std::string main_id = main_window_id();
    const auto hidden = [&] {
        return command_output("xprop -id " + main_id + " _NET_WM_STATE").find("HIDDEN") != std::string::npos;
    };
    command_output("timeout 10 xdotool windowminimize --sync " + main_id);
    ASSERT_TRUE(wait_for(hidden));
    m_server->invoke(shown.id);
    EXPECT_TRUE(wait_for([&] { return reported("clicked"); })) << json(reports()).dump();
    EXPECT_TRUE(wait_for([&] { return !hidden() && command_output("xdotool getactivewindow 2>/dev/null") == main_id; }))
        << "the main window was not brought to the front";

    // After a restart the page starts with it, and nothing is asked.
    end_program();
    ASSERT_NO_FATAL_FAILURE(start_on_test_page("loaded granted"));
    ASSERT_NO_FATAL_FAILURE(click_main_window());
    ASSERT_TRUE(wait_for([&] { return m_server->shown().size() == 2; }));
    EXPECT_TRUE(dialogs().empty());
    // The page's close() withdraws it from the desktop.
    ASSERT_NO_FATAL_FAILURE(click_main_window());
    ASSERT_TRUE(wait_for([&] { return reported("closed"); }));
    EXPECT_TRUE(wait_for([&] { return m_server->closed() == std::vector<std::uint32_t>{m_server->shown()[1].id}; }));
}

TEST_F(notifications, dont_allow_is_remembered_across_a_restart) {
    ASSERT_NO_FATAL_FAILURE(start_on_test_page("loaded default"));
    ASSERT_NO_FATAL_FAILURE(click_main_window());
    ASSERT_TRUE(wait_for([&] { return !dialogs().empty(); }));
    choose(0);
    ASSERT_TRUE(wait_for([&] { return reported("answer denied"); })) << json(reports()).dump();
    // After a restart it is answered with no question. (WebKit 2.50 shows a
    // page that starts with a refusal "default" until it asks.)
    end_program();
    ASSERT_NO_FATAL_FAILURE(start_on_test_page("loaded default"));
    ASSERT_NO_FATAL_FAILURE(click_main_window());
    EXPECT_TRUE(wait_for([&] { return reported("answer denied"); }));
    EXPECT_TRUE(dialogs().empty());
    EXPECT_TRUE(m_server->shown().empty());
}

}  // namespace
}  // namespace halvane::testing

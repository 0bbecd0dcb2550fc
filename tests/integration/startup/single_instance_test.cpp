// The real program started twice on the test's own session bus: the second
// copy hands over to the first and ends.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "app_fixture.hpp"
#include "own_desktop.hpp"
#include "test_paths.hpp"

namespace halvane::testing {
namespace {

// The real program, started twice on the test's own session bus.
class single_instance_test : public on_own_desktop<app_fixture> {
protected:
    void TearDown() override {
        for (pid_t pid : m_children) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        on_own_desktop::TearDown();
    }
    pid_t launch() {
        pid_t pid = fork();
        if (pid == 0) {
            execl(paths::program, paths::program, nullptr);
            _exit(127);
        }
        m_children.push_back(pid);
        return pid;
    }
    std::vector<pid_t> m_children;
    std::string main_window_id() {
        return command_output("xdotool search --onlyvisible --name '^Halvane$' 2>/dev/null | head -n1");
    }
};

TEST_F(single_instance_test, a_second_copy_hands_over_and_the_first_comes_forward) {
    ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "the test's own session bus did not start";
    launch();  // the first copy
    std::string id;
    ASSERT_TRUE(wait_for([&] { return !(id = main_window_id()).empty(); }, 20s));
    auto wm_state = [&] { return command_output("xprop -id " + id + " WM_STATE _NET_WM_STATE"); };
    // Minimise only once the window manager has taken the window in.
    ASSERT_TRUE(wait_for([&] { return wm_state().find("Normal") != std::string::npos; }, 15s));
    ASSERT_TRUE(wait_for(
        [&] {
            if (wm_state().find("HIDDEN") != std::string::npos) return true;
            command_output("xdotool windowminimize " + id);
            return wm_state().find("HIDDEN") != std::string::npos;
        },
        15s));

    pid_t second = launch();
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return waitpid(second, &status, WNOHANG) == second; }, 10s));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(wait_for([&] { return wm_state().find("HIDDEN") == std::string::npos; }, 15s));
    EXPECT_TRUE(wait_for([&] { return command_output("xdotool getactivewindow") == id; }, 15s)) << "not focused";
    // Still one main window.
    EXPECT_EQ(command_output("xdotool search --onlyvisible --name '^Halvane$' | wc -l"), "1");
}

}  // namespace
}  // namespace halvane::testing

/*
 * Starts Xvnc, learns from a pipe which display number it took, then starts openbox on that
 * display and waits until it manages the root window. start() changes DISPLAY for the whole test
 * process, so it has to come before anything opens a display. When it fails midway, the processes
 * already started stay recorded for stop() to end.
 */
#include "vnc_display.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app_fixture.hpp"
#include "stand_in.hpp"
#include "test_paths.hpp"

namespace halvane::testing {

namespace {

pid_t spawn(std::vector<std::string> args, int keep_fd = -1) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    end_with_parent(parent);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Quiet: the servers' chatter is not the test's.
    if (int null = open("/dev/null", O_WRONLY); null >= 0) {
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
    }
    (void)keep_fd;
    execvp(argv[0], argv.data());
    _exit(127);
}

// Zeroes the caller's pid, so that a second stop(), such as the destructor's, does not signal or
// wait again.
void end(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

}  // namespace

std::string vnc_display::start() {
    int fds[2];
    // Plain pipe without close-on-exec: Xvnc must inherit the write end across exec to report its
    // number.
    if (pipe(fds) != 0) return "cannot make a pipe";
    // Xvnc picks a free display number itself and listens on the RFB port
    // that belongs to it (5900 + the number), so cases started at once never
    // reach for the same port.
    m_server = spawn({"Xvnc", "-displayfd", std::to_string(fds[1]), "-geometry", "1920x1080", "-depth", "24",
                      "-SecurityTypes", "None", "-localhost", "-rfbport", "0", "-nolisten", "tcp"},
                     fds[1]);
    // With this copy closed, an Xvnc that dies gives end of file and an empty number instead of a
    // read that never returns.
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return "Xvnc did not start (is tigervnc-standalone-server installed?)";
    m_display = ":" + number;
    // For the number 3 the display is :3 and the port 5903.
    m_port = 5900 + std::stoi(number);
    setenv("DISPLAY", m_display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");

    m_window_manager = spawn({"openbox", "--sm-disable"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A running window manager sets this property on the root window; until then xprop prints no
    // window id.
    while (command_output("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return "openbox did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

void vnc_display::stop() {
    end(m_window_manager);
    // WebKit's helpers may still hold the display for a moment.
    if (m_server > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The server goes last, as openbox is its client.
    end(m_server);
}

bool vnc_display::set_screens(const std::vector<screen_rect>& screens) const {
    std::string command = std::string(debian_python) + " '" + paths::rfb_screens + "' " + std::to_string(m_port);
    // A 1920x1080 screen at x 1920, y 0 is passed as 1920x1080+1920+0.
    for (const auto& s : screens)
        command += " " + std::to_string(s.width) + "x" + std::to_string(s.height) + "+" + std::to_string(s.x) + "+" +
                   std::to_string(s.y);
    return std::system(command.c_str()) == 0;
}

}  // namespace halvane::testing

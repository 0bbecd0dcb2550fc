#include "own_desktop.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "test_paths.hpp"

namespace halvane::testing {

std::string session_bus::start() {
    const std::string command =
        std::string("dbus-daemon --config-file='") + paths::bus_config + "' --fork --print-address=1 --print-pid=1";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return "cannot start dbus-daemon";
    char address[512] = {};
    char pid[32] = {};
    const bool read = std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
    const int status = pclose(out);
    if (!read || status != 0) return "dbus-daemon did not start";
    std::string text = address;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    m_daemon = static_cast<pid_t>(std::atoi(pid));
    setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
    return {};
}

void session_bus::stop() {
    if (m_daemon <= 0) return;
    // A forked daemon is not this process's child: it is ended, not waited for.
    kill(m_daemon, SIGTERM);
    m_daemon = 0;
}

}  // namespace halvane::testing

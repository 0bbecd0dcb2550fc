#include "own_desktop.hpp"

#include <signal.h>

#include <cstdlib>

#include "app_fixture.hpp"
#include "test_paths.hpp"

namespace halvane::testing {

std::string session_bus::start() {
    // The daemon forks and prints its address and process id, a line each.
    const std::string printed = command_output(std::string("dbus-daemon --config-file='") + paths::bus_config +
                                               "' --fork --print-address=1 --print-pid=1");
    const auto line_break = printed.find('\n');
    if (line_break == std::string::npos) return "dbus-daemon did not start";
    const std::string address = printed.substr(0, line_break);
    m_daemon = static_cast<pid_t>(std::atoi(printed.c_str() + line_break + 1));
    if (address.empty() || m_daemon <= 0) return "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return {};
}

void session_bus::stop() {
    if (m_daemon <= 0) return;
    // A forked daemon is not this process's child: it is ended, not waited for.
    kill(m_daemon, SIGTERM);
    m_daemon = 0;
}

}  // namespace halvane::testing

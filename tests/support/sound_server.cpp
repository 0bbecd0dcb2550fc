/*
 * Starts a PulseAudio server with a null sink on a socket in a temporary folder, and counts the
 * streams that can be heard in it. The constructor polls with pactl until the sink is listed and
 * only then sets PULSE_SERVER for the test and the programs it starts later. The destructor unsets
 * it and waits for the server to end.
 */
#include "sound_server.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app_fixture.hpp"
#include "stand_in.hpp"

namespace halvane::testing {

sound_server::sound_server() {
    const std::string folder = m_folder.path().string();
    const std::string socket = folder + "/native";
    m_server = "unix:" + socket;
    // Anonymous access, because the server's cookie lies in its own folder, where clients do not
    // look.
    const std::string protocol = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        end_with_parent(parent);
        // Its state and cookie go into the folder, not the test's home.
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        // No session bus: the server would take its one well-known name on
        // the bus that the tests running beside this one share.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder + "/no-bus").c_str(), 1);
        // -n skips the default startup script, so only the two modules given with -L are loaded.
        // The idle time of -1 keeps the server up while no client is connected.
        execlp("pulseaudio", "pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit",
               "--use-pid-file=no", "--disable-shm=yes", "--log-level=error", "-L", "module-null-sink", "-L",
               protocol.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (m_pid < 0) throw std::runtime_error("cannot start the sound server");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // "timeout 5" keeps a pactl that hangs from blocking the loop for good, since the deadline is
    // checked only between calls.
    while (command_output("PULSE_SERVER=" + m_server + " timeout 5 pactl list short sinks 2>/dev/null").find("null") ==
           std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || waitpid(m_pid, nullptr, WNOHANG) != 0)
            throw std::runtime_error("the sound server did not start (is pulseaudio installed?)");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    setenv("PULSE_SERVER", m_server.c_str(), 1);
}

sound_server::~sound_server() {
    unsetenv("PULSE_SERVER");
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

int sound_server::sounding_streams() const {
    std::istringstream lines(
        command_output("PULSE_SERVER=" + m_server + " timeout 5 pactl list sink-inputs 2>/dev/null"));
    int sounding = 0;
    bool corked = false;
    for (std::string line; std::getline(lines, line);) {
        // A blank line gives npos, with which substr would throw; min turns it into the line's
        // length and so an empty text.
        const auto text = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        // Each block starts afresh. "Corked: no" and then "Mute: no" adds one; after "Corked: yes"
        // the same Mute line adds nothing.
        if (text.starts_with("Sink Input #")) corked = false;
        if (text.starts_with("Corked:")) corked = text.find("yes") != std::string::npos;
        // "Mute:" comes after "Corked:" in each stream's block.
        if (text.starts_with("Mute:") && !corked && text.find("no") != std::string::npos) ++sounding;
    }
    return sounding;
}

}  // namespace halvane::testing

/*
 * Drives a Python helper that runs the chosen compositor, over a line protocol on the helper's
 * standard input and output. start() forks it and waits for its greeting, which names the Wayland
 * display; after that each operation goes through ask(), one line out and one line back, and
 * recognises success by the answer's first word. Calls must not overlap, because answers are
 * matched to requests only by their order.
 */
#include "wayland_display.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "stand_in.hpp"
#include "test_paths.hpp"

namespace halvane::testing {

std::string wayland_display::wanted() {
    const char* name = std::getenv("HALVANE_TEST_COMPOSITOR");
    return name ? name : "";
}

std::string wayland_display::start(const std::string& compositor) {
    if (compositor != "mutter" && compositor != "sway") return "unknown compositor " + compositor;
    if (!std::getenv("XDG_RUNTIME_DIR")) return "XDG_RUNTIME_DIR is not set";
    int to[2], from[2];
    // Close-on-exec: the program's own children must not hold the helper's
    // input open, or it never sees the end of it.
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return "cannot make a pipe";
    m_helper = fork();
    if (m_helper == 0) {
        dup2(to[0], STDIN_FILENO);
        dup2(from[1], STDOUT_FILENO);
        close(to[1]);
        close(from[0]);
        execl(debian_python, "python3", paths::wayland_session, compositor.c_str(), nullptr);
        _exit(127);
    }
    close(to[0]);
    close(from[1]);
    // The streams take over both descriptors, so closing them is left to fclose in stop().
    m_to = fdopen(to[1], "w");
    m_from = fdopen(from[0], "r");
    m_compositor = compositor;
    // An empty line sends nothing and only reads the greeting: "ready wayland-1" yields
    // "wayland-1".
    const std::string first = ask("");
    if (first.rfind("ready ", 0) != 0) return compositor + " did not start: " + first;
    // The program is left to find the compositor by itself.
    setenv("WAYLAND_DISPLAY", first.substr(6).c_str(), 1);
    unsetenv("DISPLAY");
    return {};
}

// Blocks without a time limit until a line or end of file comes. A helper that has ended gives an
// empty answer, which fails every caller's prefix check.
std::string wayland_display::ask(const std::string& line) {
    if (!m_to || !m_from) return "error no compositor";
    if (!line.empty()) {
        std::fputs((line + "\n").c_str(), m_to);
        // Unflushed, the request would stay in the buffer while both sides wait for each other.
        std::fflush(m_to);
    }
    std::string answer;
    int c = 0;
    while ((c = std::fgetc(m_from)) != EOF && c != '\n') answer += static_cast<char>(c);
    return answer;
}

void wayland_display::stop() {
    if (m_to) std::fclose(std::exchange(m_to, nullptr));  // the helper stops what it started
    if (m_from) std::fclose(std::exchange(m_from, nullptr));
    if (m_helper > 0) {
        // Comes after closing the helper's input: it ends on that, and waiting first would block.
        waitpid(m_helper, nullptr, 0);
        m_helper = 0;
    }
}

std::optional<std::string> wayland_display::plug(int width, int height) {
    const std::string answer = ask("plug " + std::to_string(width) + " " + std::to_string(height));
    if (answer.rfind("plugged ", 0) != 0) return std::nullopt;
    return answer.substr(8);
}

bool wayland_display::unplug(const std::string& name) { return ask("unplug " + name) == "unplugged " + name; }

std::vector<std::string> wayland_display::outputs() {
    const std::string answer = ask("outputs");
    std::vector<std::string> out;
    if (answer.rfind("outputs ", 0) != 0) return out;
    std::string rest = answer.substr(8);
    // "A,B" gives A, then B from position 2. An empty list or a trailing comma yields an empty
    // piece, which is dropped.
    for (std::size_t at = 0; at <= rest.size();) {
        const auto comma = rest.find(',', at);
        const auto piece = rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!piece.empty()) out.push_back(piece);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return out;
}

nlohmann::json wayland_display::windows() {
    const std::string answer = ask("windows");
    if (answer.rfind("windows ", 0) != 0) return nullptr;
    // Parsing does not throw: malformed text gives a discarded value, whereas a wrong answer above
    // gives null.
    return nlohmann::json::parse(answer.substr(8), nullptr, false);
}

}  // namespace halvane::testing

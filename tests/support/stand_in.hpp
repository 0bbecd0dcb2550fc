// The local stand-in of the hosted web app, run as a child process.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvane::testing {

// The tests' Python scripts run on Debian's interpreter, which scripts/deps.sh
// installs, and not on the first python3 on the PATH: a version manager's
// shim there takes half a second of processor time at every start, and every
// test starts a server.
inline constexpr const char* debian_python = "/usr/bin/python3";

// For a helper process just forked from the test (a server, a display, a
// window manager), before it runs its program: it is killed when the test
// process ends, however that ends. Otherwise a crashed test leaves it running
// with the test's output pipe open, and ctest waits for its timeout instead of
// reporting the crash.
inline void end_with_parent(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
}

// A Python server script run as a child process, which ends when its input
// closes. `output` is the read end of its standard output.
class python_server {
public:
    explicit python_server(const std::vector<std::string>& script_and_arguments);
    ~python_server();
    python_server(const python_server&) = delete;
    python_server& operator=(const python_server&) = delete;

    int output() const { return m_output; }

private:
    int m_pid = -1;
    int m_stdin = -1;
    int m_output = -1;
};

class stand_in {
public:
    // Starts the server; `pages` is a folder served under /pages/.
    explicit stand_in(const std::string& pages = {});
    ~stand_in();
    stand_in(const stand_in&) = delete;
    stand_in& operator=(const stand_in&) = delete;

    int port() const { return m_port; }
    // The proxy address that routes every host of a test to this server.
    std::string proxy_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Every request seen so far, each with method, scheme, host, path, body and cookie.
    nlohmann::json requests() const;
    void clear();
    // From now on /login redirects to `path`: the real program, which starts
    // on the web app's sign-in page, is led to a test page.
    void set_login_page(const std::string& path);
    // Makes every proxied request fail, as with no network, or work again.
    void set_reachable(bool reachable);
    // Answers every proxied request only after a delay (0: at once).
    void set_delay(int milliseconds);

private:
    std::string control(const std::string& path) const;
    python_server m_server;
    int m_port = 0;
};

// A plain HTTP GET to 127.0.0.1; returns the body.
std::string http_get(int port, const std::string& path);

}  // namespace halvane::testing

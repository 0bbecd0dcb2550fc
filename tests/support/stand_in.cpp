#include "stand_in.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "test_paths.hpp"

namespace halvane::testing {

python_server::python_server(const std::vector<std::string>& script_and_arguments) {
    // Close-on-exec: the servers and displays that the test starts later must
    // not hold this server's input open, or it would outlive the test.
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = getpid();
    // Built before the fork. The pointers refer to the caller's strings, and execv needs the
    // closing null.
    std::vector<char*> argv{const_cast<char*>(debian_python)};
    for (const auto& word : script_and_arguments) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        end_with_parent(parent);
        // The copies made by dup2 do not carry close-on-exec, so 0 and 1 stay open in the script
        // while the original ends close at the exec.
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[1]);
        close(from_child[0]);
        execv(debian_python, argv.data());
        _exit(127);
    }
    close(to_child[0]);
    // With this end still open here, a server that died would never give end-of-file, and the read
    // of the port would hang.
    close(from_child[1]);
    m_stdin = to_child[1];
    m_output = from_child[0];
}

python_server::~python_server() {
    if (m_output >= 0) close(m_output);
    if (m_stdin >= 0) close(m_stdin);  // the server ends when its input closes
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

namespace {

std::vector<std::string> stand_in_command(const std::string& pages) {
    std::vector<std::string> command{paths::stand_in_script, "--media", paths::test_media};
    if (!pages.empty()) command.insert(command.end(), {"--pages", pages});
    return command;
}

}  // namespace

stand_in::stand_in(const std::string& pages) : m_server(stand_in_command(pages)) {
    // Works on a copy of the descriptor: fclose closes the copy, and python_server still owns and
    // closes its own.
    FILE* out = fdopen(dup(m_server.output()), "r");
    // Blocks until the server prints its port. If it ends first, fscanf meets end-of-file and this
    // throws; m_server is already built, so its destructor still cleans up.
    if (!out || fscanf(out, "%d", &m_port) != 1 || m_port <= 0) {
        if (out) fclose(out);
        throw std::runtime_error("the stand-in did not start");
    }
    fclose(out);
}

stand_in::~stand_in() = default;

std::string http_get(int port, const std::string& path) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        throw std::runtime_error("cannot reach the stand-in");
    }
    // "Connection: close" has the server close after its answer, which is how the read loop below
    // knows the end.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
        close(fd);
        throw std::runtime_error("cannot write to the stand-in");
    }
    std::string response;
    char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, static_cast<size_t>(n));
    close(fd);
    auto body = response.find("\r\n\r\n");
    // Skips the four characters of the blank line that ends the headers. The status is not looked
    // at, and an answer without that line gives an empty body.
    return body == std::string::npos ? std::string() : response.substr(body + 4);
}

// Returns after the server has answered and closed, so the setters below do not return before
// their request is answered.
std::string stand_in::control(const std::string& path) const { return http_get(m_port, path); }

nlohmann::json stand_in::requests() const { return nlohmann::json::parse(control("/__control/requests")); }
void stand_in::clear() { control("/__control/clear"); }
void stand_in::set_login_page(const std::string& path) { control("/__control/login?to=" + path); }
void stand_in::set_delay(int milliseconds) { control("/__control/delay?ms=" + std::to_string(milliseconds)); }
void stand_in::set_reachable(bool reachable) {
    control(std::string("/__control/reachable?on=") + (reachable ? "1" : "0"));
}

}  // namespace halvane::testing

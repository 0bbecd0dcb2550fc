#include "bridge_fixture.hpp"

#include "app/startup.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace halvane::testing {

nlohmann::json usable_pass() {
    return {{"sig", "c2lnbmVk"}, {"business_id", "church-7"}, {"expires_at", "2099-01-01T00:00:00Z"}};
}

nlohmann::json run_out_pass() {
    return {{"sig", "c2lnbmVk"}, {"business_id", "church-7"}, {"expires_at", "2001-01-01T00:00:00Z"}};
}

nlohmann::json checkin_entry(const std::string& id) {
    return {{"id", id}, {"type", "checkin"}, {"member_id", "m-" + id}, {"event", "sunday"}, {"label", "Person " + id}};
}

network_switch::network_switch(int stand_in_port, std::filesystem::path flag) : m_flag(std::move(flag)) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        close(to_child[1]);
        close(from_child[0]);
        const std::string port = std::to_string(stand_in_port);
        execlp("python3", "python3", HALVANE_NETWORK_SWITCH_SCRIPT, port.c_str(), m_flag.c_str(), nullptr);
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    m_stdin = to_child[1];
    FILE* out = fdopen(from_child[0], "r");
    if (!out || fscanf(out, "%d", &m_port) != 1 || m_port <= 0) throw std::runtime_error("the network switch did not start");
    fclose(out);
}

network_switch::~network_switch() {
    if (m_stdin >= 0) close(m_stdin);  // the relay ends when its input closes
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

void network_switch::set_reachable(bool reachable) {
    std::error_code ignored;
    if (reachable)
        std::filesystem::remove(m_flag, ignored);
    else
        std::ofstream(m_flag) << "off\n";
}

void bridge_fixture::TearDown() {
    m_session.reset();
    m_network.reset();
    app_fixture::TearDown();
}

void bridge_fixture::start_host() {
    if (!m_network) m_network = std::make_unique<network_switch>(m_stand_in->port(), m_home / "network-off");
    auto options = app::application_options();
    options.proxy_url = m_network->proxy_url();
    options.accept_any_certificate = true;
    options.non_unique = true;
    options.system_opener = [this](const std::string& url) {
        std::lock_guard lock(m_opened_lock);
        m_opened.push_back(url);
    };
    auto session = shell::start_host_session(std::move(options));
    ASSERT_TRUE(session) << session.error();
    m_session = std::move(*session);
}

void bridge_fixture::start_program() {
    if (!m_session) ASSERT_NO_FATAL_FAILURE(start_host());
    app_fixture::start_program();
}

void bridge_fixture::start_on_offline_start_page() {
    if (!m_session) ASSERT_NO_FATAL_FAILURE(start_host());
    set_service_reachable(false);
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(wait_for([&] { return start_page_shows_offline_panel(); }, 20s))
        << main_window()->url() << "\n"
        << try_eval(main_window(), "return document.body ? document.body.innerText : null", 2s).value_or("?") << "\n"
        << m_stand_in->requests().dump(1);
}

bool bridge_fixture::start_page_shows_offline_panel() {
    auto shown = try_eval(main_window(),
                          "const panel = document.getElementById('offline');"
                          "return !!panel && !panel.classList.contains('hidden')",
                          2s);
    return shown && *shown == "true";
}

void bridge_fixture::open(shell::window* window, const std::string& address) {
    ASSERT_NE(window, nullptr);
    auto moved = window->navigate(address);
    ASSERT_TRUE(moved) << moved.error();
    // The web view reports the new address before the old document is gone,
    // so ask the document itself.
    const auto wanted = nlohmann::json(address + " complete").dump();
    EXPECT_TRUE(wait_for([&] {
        auto state = try_eval(window, "return location.href + ' ' + document.readyState", 2s);
        return state && *state == wanted;
    })) << "did not load " << address;
}

std::string bridge_fixture::https_page(const std::string& host, const std::string& file) const {
    return "https://" + host + "/pages/" + file;
}

std::string bridge_fixture::http_page(const std::string& host, const std::string& file) const {
    return "http://" + host + ":" + std::to_string(m_stand_in->port()) + "/pages/" + file;
}

std::expected<nlohmann::json, std::string> bridge_fixture::invoke(shell::window* window, const std::string& name,
                                                                  const nlohmann::json& args) {
    const auto result = eval(window, "try {"
                                     "  return { value: await window.__HALVANE_IPC__.invoke(" +
                                         nlohmann::json(name).dump() + ", " + args.dump() +
                                         ") };"
                                         "} catch (e) { return { error: String(e) }; }");
    if (result.is_object() && result.contains("error")) return std::unexpected(result["error"].get<std::string>());
    if (result.is_object() && result.contains("value")) return result["value"];
    return std::unexpected(std::string("the page gave no answer"));
}

void bridge_fixture::start_invoke(shell::window* window, const std::string& name, const nlohmann::json& args) {
    eval(window, "window.__bridgeOutcome = null;"
                 "window.__HALVANE_IPC__.invoke(" +
                     nlohmann::json(name).dump() + ", " + args.dump() +
                     ").then((value) => { window.__bridgeOutcome = { value: value }; },"
                     "       (error) => { window.__bridgeOutcome = { error: String(error) }; });"
                     "return true");
}

nlohmann::json bridge_fixture::invoke_outcome(shell::window* window) {
    auto outcome = try_eval(window, "return window.__bridgeOutcome === undefined ? null : window.__bridgeOutcome", 2s);
    if (!outcome) return nullptr;
    return nlohmann::json::parse(*outcome, nullptr, false);
}

std::filesystem::path bridge_fixture::app_data_dir() {
    auto dir = host().app_data_dir();
    EXPECT_TRUE(dir) << dir.error();
    return dir ? *dir : std::filesystem::path();
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace halvane::testing

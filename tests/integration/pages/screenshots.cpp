// Screenshots of the start page for a person to look at, in the appearance
// the environment selects (GTK_THEME=Adwaita:dark for the dark one). Run by
// screenshot.sh under the virtual display; not part of the test suite.
//
// The program's web traffic goes to a proxy that takes connections and never
// answers, so the page stays in its connecting state until its probe gives
// up, and then shows the offline panel.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/startup.hpp"
#include "app_fixture.hpp"
#include "screenshot_file.hpp"

namespace halvane::testing {
namespace {

class silent_proxy {
public:
    silent_proxy() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        // The kernel completes the connections in the backlog; nobody reads them.
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || listen(m_fd, 64) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            throw std::runtime_error("cannot open the silent proxy");
        m_port = ntohs(addr.sin_port);
    }
    ~silent_proxy() { close(m_fd); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

class start_page_screenshots : public app_fixture {
protected:
    std::string shot(const std::string& name) {
        // Let the last changes reach the screen.
        wait_for([] { return false; }, 700ms);
        return take_screenshot("start", name);
    }
};

TEST_F(start_page_screenshots, connecting_and_offline) {
    silent_proxy proxy;
    shell::test_hooks hooks;
    hooks.proxy_url = proxy.url();
    hooks.non_unique = true;
    auto session = shell::start_host_session(app::application_options(), std::move(hooks));
    ASSERT_TRUE(session) << session.error();
    m_session = std::move(*session);
    start_program();
    auto* main = main_window();
    ASSERT_TRUE(wait_for_load("main"));
    ASSERT_TRUE(wait_for([&] {
        auto ready =
            try_eval(main, "const l = document.querySelector('.logo'); return l.complete && l.naturalWidth > 0");
        return ready && *ready == "true";
    }));
    std::printf("prefers dark: %s\n",
                eval(main, "return matchMedia('(prefers-color-scheme: dark)').matches").dump().c_str());
    shot("connecting");

    ASSERT_TRUE(wait_for(
        [&] {
            auto shown = try_eval(main, "return !document.getElementById('offline').classList.contains('hidden')");
            return shown && *shown == "true";
        },
        15s));
    shot("offline");

    // The offline-work block appears only with a usable pass or entries
    // waiting; shown here by hand, as with a usable pass, to see its look.
    eval(main, R"JS(
        document.getElementById("offlineWork").classList.remove("hidden");
        document.getElementById("workOffline").disabled = false;
        document.getElementById("offlineNote").textContent = "2 waiting to be sent.";
        return true;
    )JS");
    shot("offline-work");
}

}  // namespace
}  // namespace halvane::testing

// What the start-page tests share: reading the page's panels and lines, and
// the probes and pings that reached the stand-in of the hosted web app.
#pragma once

#include <string>

#include "app/local_pages.hpp"
#include "app/services.hpp"
#include "app/startup.hpp"
#include "app_fixture.hpp"
#include "page_driver.hpp"

namespace halvane::testing {

inline constexpr const char* sign_in_url = "https://app.halvane.test/login?app=desktop";
inline constexpr const char* probe_prefix = "/favicon.ico?desktop=";

class start_page_fixture : public app_fixture {
protected:
    // Starts the program; its web traffic goes through the stand-in, whose
    // network switch the tests turn off and on.
    void start() { start_program(); }

    // Starts the program's host and command table, and builds the main window
    // on the start page as start-up does, but with the driver script first:
    // the page's timers then run only when the test moves its clock. The
    // stand-in drops the connections of a lost network at once, so the probe
    // fails without its abort timer, which it then clears.
    void start_on_test_clock() {
        ASSERT_NO_FATAL_FAILURE(start_host());
        auto owner = std::make_unique<app::services>(host());
        host().set_command_handler(owner->command_handler());
        m_program = std::move(owner);
        auto built = host().build_window(
            main_window_with_driver(host(), std::string(app::start_page_url), "2026-12-16T10:00:00"));
        ASSERT_TRUE(built) << built.error();
    }
    // Moves the page's clock, running each of its timers that fall due on the way.
    void advance_clock(int ms) {
        eval(main_window(), "window.__test_clock.advance(" + std::to_string(ms) + "); return true");
    }
    // How many of the page's timers and intervals wait on its clock.
    nlohmann::json pending_timers() { return eval(main_window(), "return window.__test_clock.pending()"); }

    // The requests of one kind that reached the stand-in.
    nlohmann::json probes() { return seen("GET", probe_prefix); }
    nlohmann::json pings() { return seen("POST", "/api/desktop/ping"); }

    nlohmann::json seen(const std::string& method, const std::string& path_prefix) {
        auto all = nlohmann::json::array();
        for (const auto& r : m_stand_in->requests())
            if (r["method"] == method && r["host"] == "app.halvane.test" &&
                r["path"].get<std::string>().starts_with(path_prefix))
                all.push_back(r);
        return all;
    }

    // The shown state of the start page: which panels are visible, and the
    // texts a person reads on them.
    nlohmann::json page_state() {
        return eval(main_window(), R"JS(
            const shown = (id) => {
              const e = document.getElementById(id);
              return !!e && !e.classList.contains("hidden") && getComputedStyle(e).display !== "none";
            };
            const text = (id) => document.getElementById(id).textContent;
            return {
              loading: shown("loading"), offline: shown("offline"), offline_work: shown("offlineWork"),
              next: text("next"), offline_text: document.getElementById("offline").innerText
            };
        )JS");
    }

    // The address and shown state of the main window, for failure messages.
    std::string describe() {
        auto* main = main_window();
        if (!main) return "no main window";
        auto state = try_eval(main, "return document.body ? document.body.innerText : null", 2s);
        return main->url() + "\n" + (state ? *state : state.error()) + "\n" + m_stand_in->requests().dump(1);
    }

    // Waits until the start page shows its offline panel with a countdown.
    bool wait_for_offline_panel(std::chrono::milliseconds timeout = 20s) {
        return wait_for(
            [&] {
                auto* main = main_window();
                if (!main || !main->url().starts_with("halvane://localhost/index.html")) return false;
                auto state = try_eval(main, R"JS(
                    const e = document.getElementById("offline");
                    return !!e && !e.classList.contains("hidden") &&
                           document.getElementById("next").textContent.startsWith("Trying again in ");
                )JS",
                                      2s);
                return state && *state == "true";
            },
            timeout);
    }

    // Counts, inside the page, every probe the page starts from now on, so a
    // test can see an attempt even when the network refuses it at once.
    void count_probes() {
        eval(main_window(), R"JS(
            if (!window.__test_probes) {
              window.__test_probes = [];
              const original = window.fetch;
              window.fetch = function (url, init) {
                window.__test_probes.push({ url: String(url), next: document.getElementById("next").textContent });
                return original.apply(this, arguments);
              };
            }
            return true;
        )JS");
    }
};

}  // namespace halvane::testing

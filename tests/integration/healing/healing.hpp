// What the healing tests share: ending the engine's processes from outside,
// and waiting for a window to show a document again, as the stand-in and the
// page itself tell it.
#pragma once

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "app/page_watch.hpp"
#include "app_fixture.hpp"
#include "web_processes.hpp"

namespace halvane::testing {

inline constexpr const char* app_host = "app.halvane.test";

// The address of an output's page on the stand-in.
inline std::string output_page(const std::string& kind) {
    return std::string("https://") + app_host + "/present/" + kind + "?output=desktop";
}

// The page watch's timings in these tests: a probe every half second, and a
// page taken for hung after 6 s unanswered, against 2 s and 10 s in the
// program, so that the cases that hang a page wait less. A page that is not
// hung must never be taken for hung, also with two of these tests running at
// once on two busy cores. Its probes then wait longest while its new web
// process starts after a kill: up to 3.9 s was seen with two cases at a time,
// a busy loop on one core and a build on both, so 3 s would be too short and
// 6 s leaves room.
inline constexpr app::watch_timings quick_watch{.interval = 500ms, .hang_after = 6s};

// Adds the healing checks to a fixture of the bridge tests, with the program
// watching its pages on the quick timings.
template <class Base>
class healing : public Base {
protected:
    healing() { this->m_page_timings = quick_watch; }

    // Kills every web process of the program; fails the test when there was none.
    //
    // A process is killed only once it has settled (run for two seconds and
    // started its worker threads): WebKit ends the whole program when a web
    // process that it is still starting dies before it has said who it is,
    // which no crash of a page that has loaded does.
    void kill_web_processes() {
        std::vector<pid_t> pids;
        const bool settled = this->wait_for(
            [&] {
                pids = engine_processes(web_process_name);
                return !pids.empty() && std::ranges::all_of(pids, [](pid_t pid) {
                    const auto age = process_age(pid);
                    return age && *age >= std::chrono::seconds(2) && thread_count(pid) >= 4;
                });
            },
            20s);
        ASSERT_TRUE(settled) << "no settled web process found";
        ASSERT_EQ(kill_processes(pids), pids.size());
    }

    // How many requests of a method for a host and path (query included) the stand-in has seen.
    int seen(const std::string& method, const std::string& path, const std::string& host = app_host) {
        int count = 0;
        for (const auto& request : this->m_stand_in->requests())
            if (request["method"] == method && request["path"] == path && request["host"] == host) ++count;
        return count;
    }

    // The window shows the document at `url` with this title, fully loaded.
    bool shows(const std::string& label, const std::string& url, const std::string& title) {
        auto* window = this->host().find_window(label);
        if (!window) return false;
        auto state = this->try_eval(window, "return [location.href, document.readyState, document.title]", 2s);
        return state && *state == nlohmann::json({url, "complete", title}).dump();
    }

    bool wait_until_shows(const std::string& label, const std::string& url, const std::string& title,
                          std::chrono::milliseconds timeout = 20s) {
        return this->wait_for([&] { return shows(label, url, title); }, timeout);
    }

    // The first dialog shown with this title, once it is open.
    std::optional<shell::test_hooks::shown_dialog> open_dialog(const std::string& title) {
        for (const auto& dialog : this->dialogs())
            if (dialog.options.title == title && dialog.is_open()) return dialog;
        return std::nullopt;
    }

    std::string requests_text() { return this->m_stand_in->requests().dump(1); }
};

}  // namespace halvane::testing

// What the bridge tests share: the program started on its start page while
// the service cannot be reached (so that the page stays where it is and asks
// nothing of the service), pages of the stand-in opened in a window, and calls
// of native commands made from a page's own script.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"

namespace halvane::testing {

// A pass that the program accepts and that stays usable for decades, and one
// that ran out long ago.
nlohmann::json usable_pass();
nlohmann::json run_out_pass();
// A check-in entry as the offline check-in page makes it.
nlohmann::json checkin_entry(const std::string& id);

class bridge_fixture : public app_fixture {
protected:
    // With the network off the stand-in drops every connection unanswered.
    void set_service_reachable(bool reachable) { m_stand_in->set_reachable(reachable); }

    // Starts the program with the service unreachable and waits until the
    // start page shows its offline panel. The service stays unreachable.
    void start_on_offline_start_page();
    bool start_page_shows_offline_panel();

    // Loads an address in a window and waits until that document has loaded.
    void open(shell::window* window, const std::string& address);

    // An address of the stand-in's test pages on a host, e.g. "app.halvane.test".
    std::string https_page(const std::string& host, const std::string& file = "bridge_probe.html") const;
    std::string http_page(const std::string& host, const std::string& file = "bridge_probe.html") const;

    // Calls a command from the script of the page in `window`; gives its value
    // or the sentence it was rejected with.
    std::expected<nlohmann::json, std::string> invoke(shell::window* window, const std::string& name,
                                                      const nlohmann::json& args = nlohmann::json::object());

    // Starts a call without waiting for it; `invoke_outcome` then gives null
    // while it is pending, else {"value": …} or {"error": "…"}.
    void start_invoke(shell::window* window, const std::string& name,
                      const nlohmann::json& args = nlohmann::json::object());
    nlohmann::json invoke_outcome(shell::window* window);

    std::filesystem::path app_data_dir();
    std::filesystem::path offline_dir() { return app_data_dir() / "offline"; }
};

// Whether a thread of this process is asleep in the kernel waiting for the
// offline lock (a command held up by held_offline_lock).
bool a_thread_waits_for_the_offline_lock();

// The whole content of a file; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);

}  // namespace halvane::testing

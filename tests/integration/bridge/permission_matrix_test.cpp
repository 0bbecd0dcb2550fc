// Which page may call which command, through real pages in real windows: every
// command of the table against every kind of caller, in one table.
#include <algorithm>
#include <map>
#include <vector>

#include "app/command_registry.hpp"
#include "app/command_table.hpp"
#include "app/local_pages.hpp"
#include "bridge_fixture.hpp"

namespace halvane::testing {
namespace {

// The callers, one column each, in this order.
enum caller {
    start_page,          // the embedded start page in the main window
    service_subdomain,   // https://app.halvane.test/…
    bare_service,        // https://halvane.test/…
    localhost_page,      // http://localhost:<port>/…: the test build's base address is not on localhost
    loopback_address,    // http://127.0.0.1:<port>/…
    other_host,          // https://other.example/…
    popup_window,        // the service subdomain's page in a popup window
    cross_origin_frame,  // an iframe of another origin inside the service subdomain's page
    caller_count
};

// "Y": the call is admitted; "-": it is refused with the shell's sentence.
struct command_row {
    const char* command;
    const char* cells;
};

// clang-format off
// Every registered command needs a row (checked below). A local server is no
// page of the web app in a build whose base address is not on localhost, as
// the test build's is not.
//                                          columns: start sub bare localhost 127 other popup frame
const std::vector<command_row> expected_matrix = {
    {"desktop_install_info",  "Y-------"},
    {"offline_add",           "Y-------"},
    {"offline_snapshot",      "Y-------"},
    {"offline_status",        "YY------"},
    {"offline_queue",         "YY------"},
    {"offline_save_pass",     "YY------"},
    {"offline_clear_pass",    "YY------"},
    {"offline_remove",        "YY------"},
    {"shell_start_drag",      "YY------"},
    {"shell_toggle_maximize", "YY------"},
    {"screens_list",          "YY------"},
    {"screens_outputs",       "YY------"},
    {"screens_open_output",   "YY------"},
    {"screens_close_output",  "YY------"},
    {"no_such_command",       "--------"},
    // Called last in each column: when admitted, it takes the main window away.
    {"offline_open",          "YY------"},
};
// clang-format on

class bridge_permissions_test : public bridge_fixture {
protected:
    // Calls every command but offline_open from the page and notes which were
    // refused. Arguments are left out on purpose: an admitted call then fails
    // with its own sentence, or does nothing, instead of changing anything.
    void call_all(shell::window* window, caller column) {
        nlohmann::json names = nlohmann::json::array();
        for (const auto& row : expected_matrix)
            if (std::string_view(row.command) != "offline_open") names.push_back(row.command);
        const auto errors = eval(window,
                                 "const errors = {};"
                                 "for (const name of " +
                                     names.dump() +
                                     ") {"
                                     "  try { await window.__HALVANE_IPC__.invoke(name, {}); errors[name] = null; }"
                                     "  catch (e) { errors[name] = String(e); }"
                                     "}"
                                     "return errors;");
        ASSERT_TRUE(errors.is_object()) << errors;
        for (const auto& [name, error] : errors.items()) note(name, column, error);
        call_offline_open(window, column);
    }

    // Admitted, offline_open moves the main window away from the page before
    // the page can hear the answer; refused, the page hears the sentence.
    void call_offline_open(shell::window* window, caller column) {
        start_invoke(window, "offline_open");
        nlohmann::json outcome;
        const bool moved = wait_for([&] {
            if (main_window()->url() == app::offline_page_url) return true;
            outcome = invoke_outcome(window);
            return outcome.is_object();
        });
        ASSERT_TRUE(moved) << "offline_open neither moved the main window nor answered";
        note("offline_open", column, outcome.is_object() && outcome.contains("error") ? outcome["error"] : nullptr);
    }

    void note(const std::string& command, caller column, const nlohmann::json& error) {
        auto& cells = m_seen.try_emplace(command, std::string(caller_count, '?')).first->second;
        cells[column] = error.is_string() && error.get<std::string>() == app::refusal_text ? '-' : 'Y';
    }

    // Has the frame inside the main window's page call every command, with
    // offline_open last, and notes what came of each.
    void call_all_from_frame(shell::window* main) {
        nlohmann::json names = nlohmann::json::array();
        for (const auto& row : expected_matrix) names.push_back(row.command);
        eval(main, "window.callFromFrame(" + names.dump() + ", " + nlohmann::json(app::refusal_text).dump() +
                       "); return true");
        bool moved = false;
        ASSERT_TRUE(wait_for([&] {
            moved = main_window()->url() == app::offline_page_url;
            return moved || eval(main, "return window.frameAnswers !== null") == true;
        })) << "the frame's calls neither answered nor moved the main window";
        if (moved) {
            // Only an admitted offline_open takes the page, frame and all, away.
            note("offline_open", cross_origin_frame, nullptr);
            return;
        }
        const auto errors = eval(main, "return window.frameAnswers");
        for (const auto& [name, error] : errors.items()) note(name, cross_origin_frame, error);
    }

    std::map<std::string, std::string> m_seen;
};

TEST_F(bridge_permissions_test, every_command_against_every_kind_of_caller) {
    for (const auto& entry : app::command_registry()) {
        const bool has_row =
            std::ranges::any_of(expected_matrix, [&](const command_row& row) { return row.command == entry.name; });
        EXPECT_TRUE(has_row) << "the registered command " << entry.name << " has no row in expected_matrix";
    }
    start_on_offline_start_page();
    shell::window* main = main_window();

    // The start page stays put while the service cannot be reached.
    call_all(main, start_page);
    set_service_reachable(true);

    const std::vector<std::pair<caller, std::string>> main_window_pages = {
        {service_subdomain, https_page("app.halvane.test")},
        {bare_service, https_page("halvane.test")},
        {localhost_page, http_page("localhost")},
        {loopback_address, http_page("127.0.0.1")},
        {other_host, https_page("other.example")},
    };
    for (const auto& [column, address] : main_window_pages) {
        SCOPED_TRACE(address);
        open(main, address);
        // Every page in a window of the program has the bridge; the refusals
        // below come from the permission check, not from a missing bridge.
        ASSERT_EQ(eval(main, "return typeof window.__HALVANE_IPC__"), "object");
        call_all(main, column);
    }

    // A popup window opened by an admitted page, showing that same page.
    open(main, https_page("app.halvane.test"));
    eval(main, "window.open(" + nlohmann::json(https_page("app.halvane.test")).dump() + "); return true");
    ASSERT_TRUE(wait_for([&] { return host().find_window("popup-0") != nullptr; }));
    shell::window* popup = host().find_window("popup-0");
    ASSERT_TRUE(wait_for_url(popup, [&](const std::string& u) { return u == https_page("app.halvane.test"); }));
    ASSERT_TRUE(wait_for_load("popup-0"));
    ASSERT_EQ(eval(popup, "return typeof window.__HALVANE_IPC__"), "object");
    call_all(popup, popup_window);
    EXPECT_EQ(main_window()->url(), https_page("app.halvane.test"));

    // A frame of another origin inside an admitted page: no bridge reaches it,
    // although its own address would be admitted in the main window.
    open(main, https_page("app.halvane.test", "bridge_frame.html"));
    ASSERT_TRUE(wait_for([&] { return eval(main, "return window.frameReport !== null") == true; }));
    const auto report = eval(main, "return window.frameReport");
    EXPECT_EQ(report["origin"], "https://www.halvane.test");
    EXPECT_EQ(report["own_bridge"], "undefined");
    EXPECT_EQ(report["parent_bridge"], "blocked");
    EXPECT_EQ(report["message_handler"], false);
    // The frame's column is measured on its own: the frame calls every
    // command by every way it could reach the program.
    call_all_from_frame(main);

    for (const auto& row : expected_matrix) EXPECT_EQ(m_seen[row.command], row.cells) << row.command;
}

}  // namespace
}  // namespace halvane::testing

// A fresh program for each integration test: its own home folders, the
// stand-in of the hosted web app, and the main window built as at start-up.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/page_watch.hpp"
#include "shell/application.hpp"
#include "stand_in.hpp"
#include "temp_folder.hpp"

namespace halvane::testing {

// The folder of test pages in the checkout (tests/support/pages).
std::string test_pages_folder();

using namespace std::chrono_literals;

// Runs a shell command (xdotool, xprop) and returns what it printed, without
// the final line break. A command still running after the deadline is ended,
// with everything it started, and a line on the standard error names it.
std::string command_output(const std::string& command, std::chrono::milliseconds deadline = 20s);

// The X id (decimal) of the window that the window `x_id` is a dialog of,
// or empty.
std::string x_transient_for(const std::string& x_id);

class app_fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the program's host; `start_program` then runs its start-up.
    void start_host();
    void start_program();
    // Ends the program as the shell does: services first, then the host.
    void stop_program();

    shell::host& host() { return m_session->get(); }
    shell::window* main_window() { return host().find_window("main"); }

    // Waits on the main loop for a condition, up to a deadline.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);
    // Runs an async function body in a window's page and returns its JSON value;
    // fails the test on a script error or time-out.
    nlohmann::json eval(shell::window* window, const std::string& body, std::chrono::milliseconds timeout = 10s);
    // Like eval, but returns the error text of a thrown or rejected script.
    shell::window::evaluation try_eval(shell::window* window, const std::string& body,
                                       std::chrono::milliseconds timeout = 10s);
    // Waits until the window shows an address that passes the test.
    bool wait_for_url(shell::window* window, const std::function<bool(const std::string&)>& test,
                      std::chrono::milliseconds timeout = 10s);
    // Waits until the page in the window has finished loading its document.
    bool wait_for_load(const std::string& label, std::chrono::milliseconds timeout = 10s);

    std::vector<std::string> opened_with_system();
    // Every context menu a page asked for, with its window's label, in order.
    struct context_menu_record {
        std::string label;
        std::vector<shell::context_menu_entry> items;
    };
    std::vector<context_menu_record> context_menus();
    // Every message dialog shown so far, in order.
    std::vector<shell::test_hooks::shown_dialog> dialogs();
    // What the bar above the window's page shows now; nothing before it first showed.
    std::optional<shell::test_hooks::shown_bar> location_bar(const std::string& label);
    // The status bars above the window's page now; none before one first showed.
    std::optional<shell::test_hooks::shown_status_bars> status_bars(const std::string& label);
    // What the window's find bar said last; nothing before it first counted.
    std::optional<shell::test_hooks::shown_find_bar> find_bar(const std::string& label);
    // The names the window last gave its web view and its menu bar for assistive technology.
    std::optional<shell::test_hooks::given_names> given_names(const std::string& label);

    template <class Record>
    std::optional<Record> last_for(const std::vector<Record>& records, const std::string& label);

    // The texts of the notices at the bottom of a window, in the order shown
    // ("" when one went).
    std::vector<std::string> notices(const std::string& label);

    // Every "Printing" dialog shown so far, in order.
    std::vector<shell::test_hooks::shown_printing_dialog> printing_dialogs();

    // The program's home folder, made by SetUp and removed by TearDown.
    std::optional<temp_folder> m_home_folder;
    std::filesystem::path m_home;
    std::unique_ptr<stand_in> m_stand_in;
    std::unique_ptr<shell::host_session> m_session;
    // The services that start-up built; they go before the host, as in the program.
    std::unique_ptr<shell::running_program> m_program;
    std::mutex m_opened_lock;
    std::vector<std::string> m_opened;
    std::vector<context_menu_record> m_context_menus;
    std::vector<shell::test_hooks::shown_dialog> m_dialogs;
    std::vector<shell::test_hooks::shown_bar> m_bars;
    std::vector<shell::test_hooks::shown_status_bars> m_status_bars;
    std::vector<shell::test_hooks::shown_find_bar> m_find_bars;
    std::vector<shell::test_hooks::given_names> m_names;
    std::vector<std::pair<std::string, std::string>> m_notices;
    std::vector<shell::test_hooks::shown_printing_dialog> m_printing_dialogs;
    // The page watch's timings that start_program gives the program: the program's own unless a test sets them.
    app::watch_timings m_page_timings;
    // Changes the host's settings before start_host builds it.
    std::function<void(shell::application_options&)> m_adjust_host;
    // Changes the test hooks before start_host builds the host.
    std::function<void(shell::test_hooks&)> m_adjust_hooks;
    // Folder served by the stand-in under /pages/.
    std::string m_pages_folder = test_pages_folder();
};

}  // namespace halvane::testing

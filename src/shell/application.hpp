// Starting the shell: the application, its event loop and the single-instance
// guard. Plain C++; the implementation is GTK's.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace halvane::shell {

// One file served on the local asset scheme.
struct local_asset {
    std::string bytes;
    std::string content_type;                                  // e.g. "text/html; charset=utf-8"
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
};

// Returns the asset for an absolute path such as "/index.html", or nullopt.
using asset_source = std::function<std::optional<local_asset>(const std::string& path)>;

// One item of a context menu that a page asked for: WebKit's stock action
// (its nickname, e.g. "open-link-in-new-window") and whether the menu shown
// kept it.
struct context_menu_entry {
    std::string action;
    bool kept = false;
    bool operator==(const context_menu_entry&) const = default;
};

struct application_options {
    std::string app_id;        // reverse-domain identifier; names the data folder and the D-Bus name
    std::string app_name;      // shown in the application menu and dialogs
    std::string local_scheme;  // scheme of the embedded pages, e.g. "halvane"
    asset_source assets;
    // The memory a page's web process may use before WebKit ends it (with
    // the reason page_end_reason::memory_limit), in MiB; 0 leaves WebKit's
    // own settings, which never end a process.
    unsigned page_memory_limit_mib = 2048;

};

// Seams for tests and benchmarks, given beside the options. The program
// never fills them.
struct test_hooks {
    std::optional<std::string> proxy_url;                   // route every web request through this proxy
    bool accept_any_certificate = false;                    // accept self-signed TLS (test servers)
    std::function<void(const std::string&)> system_opener;  // replaces the system's default handler
    bool non_unique = false;                                // skip the single-instance guard
    // The engine's own stand-in camera and microphone in every web view.
    bool mock_capture_devices = false;
    // Told, with the window's label, of every context menu a page asked for.
    std::function<void(const std::string&, const std::vector<context_menu_entry>&)> context_menu_seen;
    // Told of every message dialog as it is shown, with a way to choose one
    // of its buttons as the user would (it does nothing once the dialog has
    // gone) and a way to ask whether it is still open.
    // `button_point` tells where a pointer lands on a button, in the dialog
    // window's own pixels, for a test that clicks it.
    struct shown_dialog {
        dialog_options options;
        std::function<void(int button)> choose;
        std::function<bool()> is_open;
        std::function<std::optional<point>(int button)> button_point;
    };
    std::function<void(const shown_dialog&)> dialog_shown;
    // Told of the bar above a window's page each time it changes: the host
    // it shows ("" once it has gone), the part in bold, "Not secure" or not,
    // its button's text and a way to press the button.
    struct shown_bar {
        std::string label;
        std::string host;
        std::string bold;
        bool not_secure = false;
        std::string button;
        std::function<void()> press;
    };
    std::function<void(const shown_bar&)> location_bar_shown;
    // Told of a window's status bars each time one is shown or hidden: their
    // texts in order, and a way to press the button of one by its id.
    struct shown_status_bars {
        std::string label;
        std::vector<std::string> texts;
        std::function<void(const std::string& id)> press;
    };
    std::function<void(const shown_status_bars&)> status_bars_shown;
    // Told each time a window's find bar counts its matches ("3 matches",
    // "No matches", "" for no text) and as it closes.
    struct shown_find_bar {
        std::string label;
        bool open = false;
        std::string matches;
    };
    std::function<void(const shown_find_bar&)> find_bar_shown;
    // Told each time a window names its web view and its menu bar for
    // assistive technology (an empty menu bar: the window has none).
    struct given_names {
        std::string label;
        std::string view;
        std::string menu_bar;
    };
    std::function<void(const given_names&)> names_given;
    // Told of the notice at the bottom of a window each time it changes
    // (a printing notice): its text, "" once it has gone.
    std::function<void(const std::string& label, const std::string& text)> notice_shown;
    // Told of the "Printing" dialog as it is shown: the printer and paper
    // it names, whether "Print without asking" is ticked, and a way to press
    // one of its buttons by its text ("Print Test Label", "Print without
    // asking") as the user would.
    struct shown_printing_dialog {
        std::string printer;
        std::string paper;
        bool without_asking = false;
        std::function<void(const std::string& button)> press;
    };
    std::function<void(const shown_printing_dialog&)> printing_dialog_shown;
    // Told, with the window's label, each time a page has finished loading
    // (also after a failed load).
    std::function<void(const std::string& label)> load_finished;
};

// What the start-up hook builds and the shell keeps while it runs: the
// program's services. The shell stops it when it shuts down, before the
// windows go, and destroys it before the host.
class running_program {
public:
    virtual ~running_program() = default;
    virtual void stop() = 0;
};

// Runs once when the event loop is ready; an error ends the program.
using startup_hook = std::function<std::expected<std::unique_ptr<running_program>, std::string>(host&)>;
// Runs in the first copy each time another copy is started.
using second_instance_hook = std::function<void(host&)>;

// The reason the application could not be built, or its exit status.
struct run_result {
    int exit_status = 0;
    std::optional<std::string> build_error;    // the application could not be built
    std::optional<std::string> startup_error;  // the start-up hook failed
};

run_result run_application(application_options options, startup_hook on_startup,
                           second_instance_hook on_second_instance, test_hooks hooks = {});

// For tests: a host on a registered application whose event loop is not run;
// the test drives the main context itself with iterate_until.
class host_session {
public:
    virtual ~host_session() = default;
    virtual host& get() = 0;
};
std::expected<std::unique_ptr<host_session>, std::string> start_host_session(application_options options,
                                                                            test_hooks hooks = {});
// Runs the main loop until `done` returns true or the timeout passes; returns `done()`.
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// The bytes of a file compiled into the program as a GResource, or nullopt.
std::optional<std::string> resource_bytes(const std::string& resource_path);

}  // namespace halvane::shell

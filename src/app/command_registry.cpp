/*
 * Holds a fixed table that pairs each command name with a rule, a thread and the code to run, and
 * answers lookups by name. File commands work in two steps: a decoder checks the JSON arguments
 * and returns a job that owns them, and the job runs later on the worker once it is given the data
 * folder. Window commands have one step, reading their arguments and acting at once on the main
 * thread. Failures travel back as the error text of the reply. The table is built on first use and
 * not changed afterwards, which lets callers keep pointers into it.
 */
#include "app/command_registry.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "app/argument_decoders.hpp"
#include "app/local_pages.hpp"
#include "install/install_identity.hpp"
#include "offline/commands.hpp"
#include "screens/outputs.hpp"
#include "app/window_labels.hpp"

namespace halvane::app {

namespace {

using json = nlohmann::json;
using shell::command_reply;

// The values are positional, local before remote: {true, false} admits the program's own pages and
// refuses the hosted web app.
constexpr command_rule everyone{true, true};
constexpr command_rule own_pages_only{true, false};

// A file command without arguments.
file_decoder no_arguments(command_reply (*body)(const std::filesystem::path&)) {
    // The JSON is ignored, so this decoder cannot reject a call and stray keys do no harm. The
    // function pointer is captured by value and stays valid for as long as the job waits.
    return [body](const json&) -> std::expected<file_job, std::string> { return file_job(body); };
}

command_reply install_info(const std::filesystem::path& app_data_dir) {
    // Making a new identifier draws from the system's random source, which
    // reports its rare failure by throwing.
    try {
        return install::desktop_install_info(app_data_dir);
    } catch (const std::system_error& failure) {
        // Filesystem errors derive from std::system_error, so one thrown here becomes an error
        // reply too.
        return std::unexpected(std::string(failure.what()));
    }
}

// Reads "pass" before "snapshot", so a call missing both is told only about the first. A null
// value is accepted for either, since only a missing key fails.
std::expected<file_job, std::string> save_pass(const json& args) {
    auto pass = any_argument(args, "pass");
    if (!pass) return std::unexpected(pass.error());
    auto snapshot = any_argument(args, "snapshot");
    if (!snapshot) return std::unexpected(snapshot.error());
    // The job runs on the worker after the caller's JSON may be gone, so it must own its values;
    // capturing by reference would dangle.
    return [pass = std::move(*pass), snapshot = std::move(*snapshot)](const std::filesystem::path& dir) {
        return offline::offline_save_pass(dir, pass, snapshot);
    };
}

std::expected<file_job, std::string> add_entry(const json& args) {
    auto entry = any_argument(args, "entry");
    if (!entry) return std::unexpected(entry.error());
    return [entry = std::move(*entry)](const std::filesystem::path& dir) { return offline::offline_add(dir, entry); };
}

// One element that is not a string rejects the whole call while decoding, before any file is
// touched.
std::expected<file_job, std::string> remove_entries(const json& args) {
    auto ids = string_list_argument(args, "ids");
    if (!ids) return std::unexpected(ids.error());
    return [ids = std::move(*ids)](const std::filesystem::path& dir) { return offline::offline_remove(dir, ids); };
}

// Navigates the main window, found by its fixed label, not by the label of the calling window.
command_reply open_offline_page(window_context& context, const shell::command_call&, const json&) {
    shell::window* main = context.host.find_window(main_window_label);
    if (!main) return std::unexpected(std::string(no_main_window_text));
    if (auto moved = main->navigate(std::string(offline_page_url)); !moved) return std::unexpected(moved.error());
    return json(nullptr);
}

// The shell's own commands behind the pages' drag strips; they act on the
// calling window, which the permission check has already found to be the main window.
command_reply start_drag(window_context& context, const shell::command_call& call, const json&) {
    shell::window* caller = context.host.find_window(call.window_label);
    if (!caller) return std::unexpected(std::string(no_main_window_text));
    caller->start_drag();
    return json(nullptr);
}

command_reply toggle_maximize(window_context& context, const shell::command_call& call, const json&) {
    shell::window* caller = context.host.find_window(call.window_label);
    if (!caller) return std::unexpected(std::string(no_main_window_text));
    caller->toggle_maximize();
    return json(nullptr);
}

// The screen commands act on the output windows, which every program has;
// a table built without them (some tests) answers that screens are missing.
constexpr std::string_view no_outputs_text = "Screens are not available.";

// Adapts a body that needs the output windows to the general window command signature. The pointer
// is tested on each call, not at registration, because the table outlives those windows. A body
// gets a reference meant for that call only and must not keep it.
template <class Body>
window_command on_outputs(Body body) {
    return [body](window_context& context, const shell::command_call&, const json& args) -> command_reply {
        if (!context.outputs) return std::unexpected(std::string(no_outputs_text));
        return body(*context.outputs, args);
    };
}

command_reply list_screens(screens::outputs& outputs, const json&) { return outputs.list(); }
command_reply report_outputs(screens::outputs& outputs, const json&) { return outputs.report(); }

// Checks only that both arguments are strings; which kinds and screens exist is left to the
// outputs object.
command_reply open_output(screens::outputs& outputs, const json& args) {
    auto kind = string_argument(args, "kind");
    if (!kind) return std::unexpected(kind.error());
    auto screen = string_argument(args, "screen");
    if (!screen) return std::unexpected(screen.error());
    return outputs.open(*kind, *screen);
}

command_reply close_output(screens::outputs& outputs, const json& args) {
    auto kind = string_argument(args, "kind");
    if (!kind) return std::unexpected(kind.error());
    return outputs.close(*kind);
}

// The window body stays empty, and calling an empty std::function throws, so callers must pick the
// body by the entry's thread. The name is only a view and needs static storage, which the literals
// below have.
command_entry file_command(std::string_view name, command_rule rule, file_decoder decode) {
    return {name, rule, command_thread::file_worker, std::move(decode), {}};
}

command_entry window_command_entry(std::string_view name, command_rule rule, window_command run) {
    return {name, rule, command_thread::main_thread, {}, std::move(run)};
}

// The embedded pages may call every command here; the hosted web app all but
// the install information and the two commands that only the offline
// check-in page needs (adding to the queue and reading the snapshot).
const std::vector<command_entry>& entries() {
    // Initialised once, even if threads race to the first call. Adding entries later could move
    // the vector's storage and break pointers already handed out.
    static const std::vector<command_entry> registered{
        file_command("desktop_install_info", own_pages_only, no_arguments(&install_info)),
        file_command("offline_add", own_pages_only, add_entry),
        file_command("offline_snapshot", own_pages_only, no_arguments(&offline::offline_snapshot)),
        file_command("offline_status", everyone, no_arguments(&offline::offline_status)),
        file_command("offline_queue", everyone, no_arguments(&offline::offline_queue)),
        file_command("offline_save_pass", everyone, save_pass),
        file_command("offline_clear_pass", everyone, no_arguments(&offline::offline_clear_pass)),
        file_command("offline_remove", everyone, remove_entries),
        window_command_entry("offline_open", everyone, open_offline_page),
        window_command_entry("shell_start_drag", everyone, start_drag),
        window_command_entry("shell_toggle_maximize", everyone, toggle_maximize),
        window_command_entry("screens_list", everyone, on_outputs(list_screens)),
        window_command_entry("screens_outputs", everyone, on_outputs(report_outputs)),
        window_command_entry("screens_open_output", everyone, on_outputs(open_output)),
        window_command_entry("screens_close_output", everyone, on_outputs(close_output)),
    };
    return registered;
}

}  // namespace

std::span<const command_entry> command_registry() { return entries(); }

// A linear search that is exact and case-sensitive: "offline" finds nothing although several names
// start with it. The first match wins, so a second entry with the same name would never be
// reached.
const command_entry* find_command(std::string_view name) {
    const auto& all = entries();
    const auto found = std::ranges::find(all, name, &command_entry::name);
    return found == all.end() ? nullptr : &*found;
}

}  // namespace halvane::app

// The one list of native commands: each registered once with its name, who
// may call it, the thread it runs on, its argument decoder and its body. The
// permission check derives its grants from this list, so a command without a
// body cannot be granted, and hands the entry it found to the command table.
//
// A new command is one entry in command_registry.cpp (its decoder built from
// argument_decoders.hpp, its body in the subsystem that owns the work) and a
// row in each test's table of grants (the README's "A new command" names them).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace halvane::screens {
class outputs;
}

namespace halvane::app {

inline constexpr std::string_view no_main_window_text = "no main window";

// What a window command may act on: the shell, and the output windows while
// they live (tests may leave them out; the table holds them weakly, since
// the shell may keep the table's handler longer than the services live).
struct window_context {
    shell::host& host;
    screens::outputs* outputs = nullptr;
};

// Which pages may call a command (see permissions.hpp for the kinds of page).
struct command_rule {
    bool local = false;   // the program's own pages
    bool remote = false;  // the hosted web app
};

enum class command_thread {
    file_worker,  // reads or writes files: one at a time, off the main thread
    main_thread,  // acts on windows: at once, where the call arrives
};

// A file command with its arguments decoded, waiting for the folder.
using file_job = std::function<shell::command_reply(const std::filesystem::path& app_data_dir)>;
using file_decoder = std::function<std::expected<file_job, std::string>(const nlohmann::json& args)>;
// A window command, run on the main thread with the decoded arguments.
using window_command = std::function<shell::command_reply(window_context& context, const shell::command_call& call,
                                                          const nlohmann::json& args)>;

struct command_entry {
    std::string_view name;
    command_rule rule;
    command_thread thread;
    file_decoder decode_file_job;  // file_worker commands
    window_command run_on_main;    // main_thread commands
};

// Every command of the program, in no particular order.
std::span<const command_entry> command_registry();
// The entry of a name, matched exactly; nullptr for any other name.
const command_entry* find_command(std::string_view name);

}  // namespace halvane::app

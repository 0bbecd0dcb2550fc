// Start-up: the application's settings, the main window and the hand-over
// from a second copy of the program.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app/services.hpp"
#include "shell/application.hpp"

namespace halvane::app {

// The shell's settings for this program.
shell::application_options application_options();

// The main window's settings, showing `first_url` first. Tests and
// benchmarks build the window from these too, adding scripts of their own.
shell::window_options main_window_options(shell::host& host, std::string first_url);

// Runs once when the event loop is ready: menus, command table, main window
// and the update task. An error ends the program.
// The services it returns must be kept until the program ends.
// Without update hooks no update task runs (tests that start the program in-process).
// The program watches its pages with the default timings; tests may give shorter ones.
std::expected<std::unique_ptr<shell::running_program>, std::string> start(shell::host& host, update_hooks updates = {},
                                                                          watch_timings page_timings = {});

// Another copy of the program was started: bring the main window forward.
void on_second_instance(shell::host& host);

// The whole program: runs the shell with this start-up until it ends, then,
// when the user chose to restart for an update, gives the new version its
// trial (update/handover.hpp): it takes the program's place once it has
// started, or this program starts again in its place. `app` and
// `updates` are the compiled-in settings unless a test program sets them.
struct program_options {
    std::optional<shell::application_options> app;
    std::optional<update::task_settings> updates;
    std::optional<std::filesystem::path> program_file;  // default: the running program's file
    shell::test_hooks hooks;                            // the program leaves them empty
    update::handover_seams handover;                    // the program leaves them as they are
};
int run_program(std::vector<std::string> arguments, program_options options = {});

// Writes the reason of a failed start to standard error; returns the exit status.
int report(const shell::run_result& result);

}  // namespace halvane::app

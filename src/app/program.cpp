// The program from start to end, with the hand-over to a new version after
// an update. Only the program and the test programs that stand in for it
// call this; it needs the GTK shell.
#include <cstdio>

#include "app/startup.hpp"
#include "shell/http_client.hpp"
#include "update/handover.hpp"
#include "update/restart.hpp"

namespace halvane::app {

int run_program(std::vector<std::string> arguments, program_options options) {
    // Read before anything could replace the file.
    std::optional<std::filesystem::path> program = options.program_file;
    if (!program) {
        auto found = update::running_program_file();
        if (found)
            program = *found;
        else
            std::fprintf(stderr, "[update] cannot find the program file: %s\n", found.error().c_str());
    }
    const std::string version =
        (options.updates ? *options.updates : update::compiled_settings()).updater.running_version;

    std::optional<update::trial> trial;
    std::optional<std::filesystem::path> data_folder;
    auto hook = [&](shell::host& host) {
        update_hooks hooks;
        if (auto folder = host.app_data_dir()) data_folder = *folder;
        if (program) {
            hooks.make_http = shell::make_http_client;
            hooks.program = *program;
            if (!options.program_file)
                hooks.find_program = []() -> std::optional<std::filesystem::path> {
                    auto found = update::running_program_file();
                    if (!found) return std::nullopt;
                    return *found;
                };
            // Shut down as on quit: services, windows, and the
            // single-instance name, so that the new version does not hand
            // over to this one.
            hooks.restart = [&trial, &host](update::trial offered) {
                trial = std::move(offered);
                host.quit();
            };
        }
        hooks.settings = options.updates;
        return start(host, std::move(hooks));
    };
    auto result =
        shell::run_application(options.app ? std::move(*options.app) : application_options(), hook, on_second_instance,
                               std::move(options.hooks));
    if (!trial || result.build_error || result.startup_error) return report(result);

    // Two network processes never share the data and cache folders. The
    // engine's processes end once the main context has run what the end of
    // their windows and session left queued for them.
    shell::iterate_until([] { return !update::child_processes_left(); }, options.handover.engine_limit);
    const auto log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    if (data_folder &&
        update::run_trial(*trial, arguments, *data_folder, version, options.handover, log) ==
            update::trial_outcome::in_place)
        return 0;
    if (!data_folder) std::remove(trial->side_file.c_str());
    // This version again, from its own file, which never changed (read
    // again by the task before the install: the one at start-up may have
    // been the side file of this version's own trial).
    const std::string failure = update::replace_process(trial->program, arguments);
    std::fprintf(stderr, "[update] restart failed: %s\n", failure.c_str());
    return 1;
}

}  // namespace halvane::app

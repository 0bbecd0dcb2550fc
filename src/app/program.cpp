// The program from start to end, with the restart after an update. Only the
// program and the test programs that stand in for it call this; it needs the
// GTK shell.
#include <cstdio>

#include "app/startup.hpp"
#include "shell/http_client.hpp"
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

    bool restart = false;
    auto hook = [&](shell::host& host) {
        update_hooks hooks;
        if (program) {
            hooks.make_http = shell::make_http_client;
            hooks.program = *program;
            // Shut down as on quit, which also gives up the single-instance
            // name, so that the new program does not hand over to this one.
            hooks.restart = [&restart, &host] {
                restart = true;
                host.quit();
            };
        }
        hooks.settings = options.updates;
        return start(host, std::move(hooks));
    };
    auto result =
        shell::run_application(options.app ? std::move(*options.app) : application_options(), hook, on_second_instance,
                               std::move(options.hooks));
    if (restart && !result.build_error && !result.startup_error) {
        const std::string failure = update::replace_process(*program, arguments);
        std::fprintf(stderr, "[update] restart failed: %s\n", failure.c_str());
        return 1;
    }
    return report(result);
}

}  // namespace halvane::app

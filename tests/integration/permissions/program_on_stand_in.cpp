// The real program, with the seams of the tests that drive it from outside
// its process: every request goes through the stand-in (its proxy address in
// HALVANE_TEST_PROXY, which only this test build reads), its certificates are
// accepted, each dialog it shows is written to standard output as one JSON
// line, and a line "choose N" on standard input chooses button N of the
// newest one.
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/startup.hpp"

namespace {

std::optional<halvane::shell::test_hooks::shown_dialog> newest;
std::string pending_input;

gboolean read_commands(int fd, GIOCondition, gpointer) {
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return G_SOURCE_REMOVE;
    pending_input.append(buffer, static_cast<std::size_t>(got));
    for (auto end = pending_input.find('\n'); end != std::string::npos; end = pending_input.find('\n')) {
        const std::string line = pending_input.substr(0, end);
        pending_input.erase(0, end + 1);
        if (line.rfind("choose ", 0) == 0 && newest) newest->choose(std::atoi(line.c_str() + 7));
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    halvane::app::program_options options;
    if (const char* proxy = std::getenv("HALVANE_TEST_PROXY")) options.hooks.proxy_url = proxy;
    options.hooks.accept_any_certificate = true;
    options.hooks.dialog_shown = [](const halvane::shell::test_hooks::shown_dialog& dialog) {
        newest = dialog;
        const nlohmann::json line{{"title", dialog.options.title},
                                  {"message", dialog.options.message},
                                  {"buttons", dialog.options.buttons},
                                  {"default", dialog.options.default_button},
                                  {"parent", dialog.options.parent_label}};
        std::printf("%s\n", line.dump().c_str());
        std::fflush(stdout);
    };
    g_unix_fd_add(STDIN_FILENO, G_IO_IN, read_commands, nullptr);
    return halvane::app::run_program(std::vector<std::string>(argv, argv + argc), std::move(options));
}

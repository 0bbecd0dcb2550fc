// A command call as a page sends it: the command's name and its arguments'
// JSON text, both chosen by the page. Any input must be judged without a
// fault: the permission check, the argument decoding and, for the file
// commands, the decoding of their arguments into a job (which touches no
// file until the worker runs it). The properties checked are the ones the
// code does not spell out line by line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/argument_decoders.hpp"
#include "app/command_registry.hpp"
#include "app/permissions.hpp"
#include "config.hpp"
#include "fuzz_check.hpp"

namespace app = halvane::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The name is the first line, the arguments the rest.
    const auto newline = input.find('\n');
    const std::string_view name = input.substr(0, newline);
    const std::string_view args_text =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    // Whatever the name, the hosted web app is never granted a command that
    // the program's own pages are not, and a grant does not hang on the
    // query or the fragment of the page's address.
    const auto permitted = [&](std::string_view url) {
        return app::permitted_command(name, "main", url, app::document_origin(url).value_or("")) != nullptr;
    };
    static const std::string service_page = std::string(halvane::config::base_url) + "/people";
    const bool remote = permitted(service_page);
    if (remote) FUZZ_CHECK(permitted("halvane://localhost/index.html"));
    FUZZ_CHECK(permitted(service_page + "?id=7#top") == remote);

    // Arguments that decode read back the same from their own text; every
    // decoder of a file command takes them without a fault, touching no file.
    const auto args = app::decode_arguments(args_text);
    if (!args) return 0;
    FUZZ_CHECK(app::decode_arguments(args->dump()) == *args);

    const auto* entry = app::find_command(name);
    if (entry && entry->thread == app::command_thread::file_worker) (void)entry->decode_file_job(*args);
    return 0;
}

// A command call as a page sends it: the command's name and its arguments'
// JSON text, both chosen by the page. Any input must be judged without a
// fault: the permission check, the argument decoding and, for the file
// commands, the decoding of their arguments into a job (which touches no
// file until the worker runs it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/command_registry.hpp"
#include "app/command_table.hpp"
#include "app/permissions.hpp"
#include "fuzz_check.hpp"
#include "json/bounded_json.hpp"

namespace app = halvane::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The name is the first line, the arguments the rest.
    const auto newline = input.find('\n');
    const std::string_view name = input.substr(0, newline);
    const std::string_view args_text = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    // Only registered names may be granted, and only to the pages their rule names.
    const auto* entry = app::find_command(name);
    for (const auto* url : {"halvane://localhost/index.html", "https://app.halvane.test/people"}) {
        const std::string origin = app::document_origin(url).value_or("");
        if (app::command_permitted(name, "main", url, origin)) FUZZ_CHECK(entry != nullptr);
        FUZZ_CHECK(!app::command_permitted(name, "popup-0", url, origin));
        FUZZ_CHECK(!app::command_permitted(name, "main", url, "null"));
    }

    const auto args = app::decode_arguments(args_text);
    if (!args) {
        const std::string& why = args.error();
        FUZZ_CHECK(why == app::arguments_too_deep_text || why == app::malformed_call_text ||
                   why == app::arguments_not_object_text);
        FUZZ_CHECK((why == app::arguments_too_deep_text) ==
                   !halvane::bounded_json::nesting_within(args_text));
        return 0;
    }
    FUZZ_CHECK(args->is_object());
    // What decodes reads back the same from its own text.
    FUZZ_CHECK(app::decode_arguments(args->dump()) == *args);

    if (entry && entry->thread == app::command_thread::file_worker) (void)entry->decode_file_job(*args);
    return 0;
}

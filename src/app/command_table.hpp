// The native commands that page script calls through the command bridge:
// one table keyed by command name, behind the permission check.
//
// A call goes through, in this order: the permission check (window, page
// address and origin, command), the lookup in the registry
// (command_registry.hpp), the decoding of its arguments, and then the
// command itself. Commands that touch files run on a worker
// thread so that a large queue never stalls the window; commands that act on
// windows run on the main thread, where the call arrives.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace halvane::screens {
class outputs;
}

namespace halvane::app {

// The one answer to a call that is not admitted, whatever the reason: a name
// that is not a command, a command this page may not call, a window that may
// call none. A page learns nothing from it about which commands exist.
inline constexpr std::string_view refusal_text = "This page may not call that command.";

inline constexpr std::string_view no_main_window_text = "no main window";

// More file commands than this waiting for the worker are refused rather
// than queued without end.
inline constexpr std::size_t max_waiting_file_commands = 256;
inline constexpr std::string_view too_many_waiting_text = "Too many commands are waiting. Try again in a moment.";

inline constexpr std::string_view arguments_not_object_text = "The command's arguments must be an object.";
inline constexpr std::string_view malformed_call_text = "The command call is malformed.";
inline constexpr std::string_view arguments_too_deep_text = "The command's arguments are nested too deeply.";

// The arguments of a call, from the JSON text that the page sent: an object,
// with null or nothing counting as no arguments. Runs only once the call is
// admitted, so a page that may call nothing never has its arguments parsed.
std::expected<nlohmann::json, std::string> decode_arguments(std::string_view text);

// Argument decoding. Each returns the argument or the sentence that rejects
// the call; keys other than the one asked for are not looked at.

// An argument of any JSON type, null included; only a missing key fails.
std::expected<nlohmann::json, std::string> any_argument(const nlohmann::json& args, std::string_view key);
// A string.
std::expected<std::string, std::string> string_argument(const nlohmann::json& args, std::string_view key);
// An array whose elements are all strings.
std::expected<std::vector<std::string>, std::string> string_list_argument(const nlohmann::json& args,
                                                                          std::string_view key);

class command_worker;
struct window_context;

// Routes admitted calls to their commands: file commands to the worker
// thread, window commands at once on the main thread.
class command_table {
public:
    explicit command_table(shell::host& host, screens::outputs* outputs = nullptr);
    ~command_table();
    command_table(const command_table&) = delete;
    command_table& operator=(const command_table&) = delete;

    void handle(const shell::command_call& call, const shell::command_responder& respond);

    // Lets the command in progress finish and answers every call that has
    // not started, and every later call, with shell::unanswered_text.
    void stop();

    // File commands queued and not yet started (the one running excluded).
    std::size_t waiting_file_commands() const;

private:
    shell::host& m_host;
    screens::outputs* m_outputs;
    std::unique_ptr<command_worker> m_worker;
    std::atomic<bool> m_stopped{false};
};

}  // namespace halvane::app

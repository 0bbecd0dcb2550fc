// A call from page script through the command bridge, as the shell hands it
// to the program's command handler, and the handler's answer.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace halvane::shell {

// The arguments of a call as the page sent them: JSON text, not yet decoded.
// The bridge leaves them in the page's message and copies them out only when
// the command handler asks, so that a call turned away before that costs
// nothing, however much it carries. Ask while the handler runs, on its thread;
// the bridge lets go of the message once the handler has returned. Tests and
// fakes hand over the text itself.
class command_arguments {
public:
    // The text, or the sentence that refuses the call.
    using reader = std::function<std::expected<std::string, std::string>()>;

    command_arguments() = default;
    command_arguments(std::string text) : m_source(std::move(text)) {}
    command_arguments(const char* text) : m_source(std::string(text)) {}
    static command_arguments read_when_asked(reader read) {
        command_arguments arguments;
        arguments.m_source = std::move(read);
        return arguments;
    }

    std::expected<std::string, std::string> text() const {
        if (const auto* read = std::get_if<reader>(&m_source)) return (*read)();
        return std::get<std::string>(m_source);
    }

private:
    std::variant<std::string, reader> m_source;
};

// A call from page script through the command bridge.
struct command_call {
    std::string name;
    // Read only once the call is admitted: the caller's permission is decided
    // before anything copies or decodes them.
    command_arguments args;
    std::string window_label;  // label of the calling window
    // The address that the calling document committed. It stays that
    // document's while the web view is loading the next one.
    std::string page_url;
    // The origin that the calling document reports; "null" when opaque.
    std::string page_origin;
};

// A bridge message larger than this (in UTF-16 characters, as page script
// counts them) is refused before anything parses it. The largest real call,
// a snapshot of 20 000 people, is about 2 MB.
inline constexpr std::size_t max_message_chars = 32u * 1024 * 1024;
// The answer to a call that will never run: the program is closing.
inline constexpr std::string_view unanswered_text = "The command did not answer.";
inline constexpr std::string_view message_too_large_text = "The command's arguments are too large to send.";
// A call that is not what the page's API sends: no name, or arguments that are not JSON.
inline constexpr std::string_view malformed_call_text = "The command call is malformed.";

using command_reply = std::expected<nlohmann::json, std::string>;
// May be called once, from any thread.
using command_responder = std::function<void(command_reply)>;
using command_handler = std::function<void(command_call call, command_responder respond)>;

}  // namespace halvane::shell

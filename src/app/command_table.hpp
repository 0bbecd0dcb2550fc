// The native commands that page script calls through the command bridge:
// one table keyed by command name, behind the permission check.
//
// A call goes through, in this order: the permission check (window, page
// address and origin, command), which hands back the command's registry
// entry (command_registry.hpp); the decoding of its arguments by that entry;
// and then the command itself. Commands that touch files run on a worker
// thread, in the data folder resolved at start-up, so that a large queue
// never stalls the window; commands that act on windows run on the main
// thread, where the call arrives.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/liveness.hpp"
#include "shell/shell.hpp"
#include "shell/worker.hpp"

namespace halvane::screens {
class outputs;
}

namespace halvane::app {

// The one answer to a call that is not admitted, whatever the reason: a name
// that is not a command, a command this page may not call, a window that may
// call none. A page learns nothing from it about which commands exist.
inline constexpr std::string_view refusal_text = "This page may not call that command.";

// More file commands than this waiting for the worker are refused rather
// than queued without end.
inline constexpr std::size_t max_waiting_file_commands = 256;
inline constexpr std::string_view too_many_waiting_text = "Too many commands are waiting. Try again in a moment.";

// Routes admitted calls to their commands: file commands to the worker
// thread, window commands at once on the main thread.
class command_table {
public:
    // `data_folder` is the program's data folder, or why there is none: the
    // answer of every file command then. The output windows are held weakly:
    // their owner stops them before the table, and a screen command that
    // finds them gone answers that screens are not available.
    command_table(shell::host& host, std::expected<std::filesystem::path, std::string> data_folder,
                  shell::watched<screens::outputs> outputs = {});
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
    const std::expected<std::filesystem::path, std::string> m_data_folder;
    shell::watched<screens::outputs> m_outputs;
    std::unique_ptr<shell::worker> m_worker;
    std::atomic<bool> m_stopped{false};
};

}  // namespace halvane::app

// The owner of the program's long-lived services: the output windows with
// their screen watcher, the command table with its file worker, and the
// update task.
// Built by the start-up hook; the shell stops it when it shuts down, before
// the windows go, and destroys it before the host.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "app/page_watch.hpp"
#include "app/print_settings.hpp"
#include "screens/outputs.hpp"
#include "shell/application.hpp"
#include "update/update_task.hpp"

namespace halvane::app {

// What only the program itself can give the update task. Without a network
// transport (unit tests, in-process test programs) no update task is built.
struct update_hooks {
    std::function<std::unique_ptr<shell::http_client>(std::chrono::seconds timeout)> make_http;
    std::filesystem::path program;                  // the program file as it was at start-up
    std::function<void(update::trial)> restart;     // quit, then give the new program its trial
    // Reads the running program's file again (it moves when a trial succeeds).
    std::function<std::optional<std::filesystem::path>()> find_program;
    std::optional<update::task_settings> settings;  // empty: the compiled-in settings
};

class services final : public shell::running_program {
public:
    // Output windows are built by `build_output`; tests give a fake one. The
    // page watch keeps the program's timings unless a test gives shorter ones.
    explicit services(shell::host& host, screens::output_window_builder build_output = {}, update_hooks updates = {},
                      watch_timings page_timings = {});
    ~services() override;

    // The handler to give the shell; it answers every call once, also after stop.
    shell::command_handler command_handler();
    // Starts the update task, when the program has one: a build that updates
    // itself installs newer releases, a packaged build only tells about them.
    void start_updates();
    const update::update_task* updates() const { return m_updates.get(); }
    // What the main window calls when a load has finished: the first time,
    // the program reports that it has started (update/handover.hpp). Empty
    // when there is no update task or no data folder.
    std::function<void()> start_report() const;
    // Starts probing the pages of the main window and the outputs (see page_watch.hpp).
    void start_page_watch() { m_page_watch.start(); }
    const command_table& commands() const { return *m_commands; }
    screens::outputs& outputs() { return *m_outputs; }
    // For what the shell keeps longer than the services (the menu listener).
    shell::watched<screens::outputs> outputs_link() const { return m_outputs->link(); }
    std::shared_ptr<printing_setting> printing() const { return m_printing; }

    // In reverse order of starting: first every pending main-thread query
    // fails (so that no background thread waits for the main thread while it
    // joins them), the screen watcher and placements stop, then the update
    // task and the file worker stop and are joined. Idempotent.
    void stop() override;

    // Hears each step of stop() as it happens: "main-thread queries",
    // "screens", "updates", "commands". For tests.
    void watch_stop(std::function<void(std::string_view step)> observer) { m_stop_observer = std::move(observer); }

private:
    void step(std::string_view name);

    shell::host& m_host;
    // Resolved once, at start-up, for every file command and the update task.
    const std::expected<std::filesystem::path, std::string> m_data_folder;
    std::shared_ptr<printing_setting> m_printing;
    std::unique_ptr<screens::outputs> m_outputs;
    std::shared_ptr<command_table> m_commands;
    std::unique_ptr<update::update_task> m_updates;
    page_watch m_page_watch;
    std::function<void(std::string_view)> m_stop_observer;
    bool m_stopped = false;
};

}  // namespace halvane::app

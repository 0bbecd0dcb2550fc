#include "app/services.hpp"

#include <utility>

#include "app/windows.hpp"

namespace halvane::app {

services::services(shell::host& host, screens::output_window_builder build_output, update_hooks updates,
                   watch_timings page_timings)
    : m_host(host),
      m_data_folder(host.app_data_dir()),
      // The printing setting is read once here, and again only when the
      // "Printing" dialog changes it.
      m_printing(std::make_shared<printing_setting>(host, m_data_folder)),
      m_outputs(std::make_unique<screens::outputs>(
          host, build_output ? std::move(build_output)
                             : [&host](std::string_view kind) { return build_output_window(host, kind); })),
      m_commands(std::make_shared<command_table>(host, m_data_folder, m_outputs->link())),
      m_page_watch(host, &recovery_clock::now, page_timings) {
    if (!updates.make_http) return;
    update::task_environment environment;
    environment.executor = &host.executor();
    environment.show_dialog = [&host](shell::dialog_options options, shell::dialog_answer answer) {
        host.message_dialog(std::move(options), std::move(answer));
    };
    environment.make_http = std::move(updates.make_http);
    environment.program = std::move(updates.program);
    environment.restart = std::move(updates.restart);
    environment.find_program = std::move(updates.find_program);
    if (m_data_folder) {
        environment.announced_record = *m_data_folder / "update-announced";
        environment.refused_record = *m_data_folder / update::refused_record_name;
        environment.data_folder = *m_data_folder;
    }
    m_updates = std::make_unique<update::update_task>(
        updates.settings ? std::move(*updates.settings) : update::compiled_settings(), std::move(environment));
}

services::~services() { stop(); }

shell::command_handler services::command_handler() {
    // The shell may keep the handler a little longer than the services live;
    // a stopped table still answers every call. The shell calls the table
    // itself, with nothing of the services in between.
    return std::bind_front(&command_table::handle, m_commands);
}

std::function<void()> services::start_report() const {
    if (!m_updates || !m_data_folder) return {};
    return [folder = *m_data_folder, version = m_updates->running_version(), done = std::make_shared<bool>(false)] {
        if (std::exchange(*done, true)) return;
        update::report_started(folder, version);
    };
}

void services::start_updates() {
    if (m_updates) m_updates->start();
}

void services::step(std::string_view name) {
    if (m_stop_observer) m_stop_observer(name);
}

void services::stop() {
    if (m_stopped) return;
    // Set before the first step, so that a repeated call, such as the destructor's after the
    // shell's, returns at once.
    m_stopped = true;
    step("main-thread queries");
    m_host.executor().stop();
    // This also takes away a "not responding" question that is still open.
    m_page_watch.stop();
    step("screens");
    m_outputs->stop();
    step("updates");
    if (m_updates) m_updates->stop();
    step("commands");
    m_commands->stop();
}

}  // namespace halvane::app

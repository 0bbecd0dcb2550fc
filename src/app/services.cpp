#include "app/services.hpp"

namespace halvane::app {

services::services(shell::host& host) : m_host(host), m_commands(std::make_shared<command_table>(host)) {}

services::~services() { stop(); }

shell::command_handler services::command_handler() {
    // The shell may keep the handler a little longer than the services live;
    // a stopped table still answers every call.
    return [commands = m_commands](shell::command_call call, shell::command_responder respond) {
        commands->handle(call, respond);
    };
}

void services::start_updates() { m_updates.start(); }

void services::step(std::string_view name) {
    if (m_stop_observer) m_stop_observer(name);
}

void services::stop() {
    if (m_stopped) return;
    m_stopped = true;
    step("main-thread queries");
    m_host.executor().stop();
    step("updates");
    m_updates.stop();
    step("commands");
    m_commands->stop();
}

}  // namespace halvane::app

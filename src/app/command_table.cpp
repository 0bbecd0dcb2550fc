#include "app/command_table.hpp"

#include <exception>
#include <functional>

#include "app/argument_decoders.hpp"
#include "app/command_registry.hpp"
#include "app/permissions.hpp"

namespace halvane::app {

namespace {

using shell::command_reply;

command_reply unanswered() { return std::unexpected(std::string(shell::unanswered_text)); }

}  // namespace

command_table::command_table(shell::host& host, std::expected<std::filesystem::path, std::string> data_folder,
                             shell::watched<screens::outputs> outputs)
    : m_host(host),
      m_data_folder(std::move(data_folder)),
      m_outputs(outputs),
      // The offline commands serialise on their lock anyway, so more than
      // one thread would only wait.
      m_worker(std::make_unique<shell::worker>(max_waiting_file_commands)) {}

command_table::~command_table() { stop(); }

void command_table::stop() {
    m_stopped = true;
    m_worker->stop();
}

std::size_t command_table::waiting_file_commands() const { return m_worker->waiting(); }

void command_table::handle(const shell::command_call& call, const shell::command_responder& respond) {
    // Refused before anything else, and silently: the check is the boundary
    // between the hosted web app's code and this computer. A name without a
    // command gets the same answer as a refusal. The check hands back the
    // entry it admitted, so the name is looked up once.
    const command_entry* entry = permitted_command(call.name, call.window_label, call.page_url, call.page_origin);
    if (!entry) {
        respond(std::unexpected(std::string(refusal_text)));
        return;
    }
    if (m_stopped) {
        respond(unanswered());
        return;
    }
    // Only an admitted call has its arguments copied and read.
    const auto text = call.args.text();
    if (!text) {
        respond(std::unexpected(text.error()));
        return;
    }
    auto args = decode_arguments(*text);
    if (!args) {
        respond(std::unexpected(args.error()));
        return;
    }
    if (entry->thread == command_thread::main_thread) {
        window_context context{m_host, m_outputs.get()};
        respond(entry->run_on_main(context, call, *args));
        return;
    }
    // Arguments first, so that a malformed call never waits for the offline
    // lock.
    auto job = entry->decode_file_job(*args);
    if (!job) {
        respond(std::unexpected(job.error()));
        return;
    }
    if (!m_data_folder) {
        respond(std::unexpected(m_data_folder.error()));
        return;
    }
    const auto posted = m_worker->post({[job = std::move(*job), folder = *m_data_folder, respond] {
                                            command_reply reply;
                                            try {
                                                reply = job(folder);
                                            } catch (const std::exception& failure) {
                                                reply = std::unexpected(std::string(failure.what()));
                                            }
                                            respond(std::move(reply));
                                        },
                                        [respond] { respond(unanswered()); }});
    if (posted == shell::worker::posted::full) respond(std::unexpected(std::string(too_many_waiting_text)));
    if (posted == shell::worker::posted::stopped) respond(unanswered());
}

}  // namespace halvane::app

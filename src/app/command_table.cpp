#include "app/command_table.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "app/argument_decoders.hpp"
#include "app/command_registry.hpp"
#include "app/permissions.hpp"

namespace halvane::app {

namespace {

using shell::command_reply;

command_reply unanswered() { return std::unexpected(std::string(shell::unanswered_text)); }

}  // namespace

// One thread that runs the file commands, one after another, in the order
// they were called. The offline commands serialise on their lock anyway, so
// more threads would only wait for each other.
class command_worker {
public:
    struct job {
        std::function<void()> run;
        std::function<void()> abandon;  // answers the call when it will never run
    };

    command_worker() : m_thread([this] { loop(); }) {}
    ~command_worker() { stop(); }
    command_worker(const command_worker&) = delete;
    command_worker& operator=(const command_worker&) = delete;

    enum class posted { queued, full, stopped };
    posted post(job next) {
        {
            std::lock_guard guard(m_mutex);
            if (m_stopping) return posted::stopped;
            if (m_jobs.size() >= max_waiting_file_commands) return posted::full;
            m_jobs.push_back(std::move(next));
        }
        m_wake.notify_one();
        return posted::queued;
    }

    // The job in progress finishes; the jobs that have not started are
    // answered, each once, after the thread has ended.
    void stop() {
        std::deque<job> left;
        {
            std::lock_guard guard(m_mutex);
            if (m_stopping && !m_thread.joinable()) return;
            m_stopping = true;
            left.swap(m_jobs);
        }
        m_wake.notify_one();
        if (m_thread.joinable()) m_thread.join();
        for (auto& waiting : left) waiting.abandon();
    }

    std::size_t waiting() const {
        std::lock_guard guard(m_mutex);
        return m_jobs.size();
    }

private:
    void loop() {
        for (;;) {
            job next;
            {
                std::unique_lock guard(m_mutex);
                m_wake.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping) return;
                next = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            next.run();
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;  // last, so that it starts after the members it uses
};

command_table::command_table(shell::host& host, std::expected<std::filesystem::path, std::string> data_folder,
                             std::weak_ptr<screens::outputs> outputs)
    : m_host(host),
      m_data_folder(std::move(data_folder)),
      m_outputs(std::move(outputs)),
      m_worker(std::make_unique<command_worker>()) {}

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
        const auto outputs = m_outputs.lock();
        window_context context{m_host, outputs.get()};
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
    if (posted == command_worker::posted::full) respond(std::unexpected(std::string(too_many_waiting_text)));
    if (posted == command_worker::posted::stopped) respond(unanswered());
}

}  // namespace halvane::app

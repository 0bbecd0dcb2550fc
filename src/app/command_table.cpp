#include "app/command_table.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "app/command_registry.hpp"
#include "app/permissions.hpp"
#include "json/bounded_json.hpp"

namespace halvane::app {

namespace {

using json = nlohmann::json;
using shell::command_reply;

std::string missing_text(std::string_view key) { return "Missing argument `" + std::string(key) + "`."; }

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

command_table::command_table(shell::host& host, screens::outputs* outputs)
    : m_host(host), m_outputs(outputs), m_worker(std::make_unique<command_worker>()) {}

command_table::~command_table() { stop(); }

void command_table::stop() {
    m_stopped = true;
    m_worker->stop();
}

std::size_t command_table::waiting_file_commands() const { return m_worker->waiting(); }

void command_table::handle(const shell::command_call& call, const shell::command_responder& respond) {
    // Refused before anything else, and silently: the check is the boundary
    // between the hosted web app's code and this computer. A name without a
    // command gets the same answer as a refusal.
    if (!command_permitted(call.name, call.window_label, call.page_url, call.page_origin)) {
        respond(std::unexpected(std::string(refusal_text)));
        return;
    }
    const command_entry* entry = find_command(call.name);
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
        window_context context{m_host, m_outputs};
        respond(entry->run_on_main(context, call, *args));
        return;
    }
    // Arguments first, so that a malformed call never waits for the offline
    // lock, and the folder while still on the main thread, which is where the
    // shell answers questions.
    auto job = entry->decode_file_job(*args);
    if (!job) {
        respond(std::unexpected(job.error()));
        return;
    }
    auto folder = m_host.app_data_dir();
    if (!folder) {
        respond(std::unexpected(folder.error()));
        return;
    }
    const auto posted = m_worker->post({[job = std::move(*job), folder = std::move(*folder), respond] {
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

std::expected<json, std::string> decode_arguments(std::string_view text) {
    // The nesting is checked here, once, to give its own sentence.
    if (!halvane::bounded_json::nesting_within(text)) return std::unexpected(std::string(arguments_too_deep_text));
    auto args = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return std::unexpected(std::string(malformed_call_text));
    if (args.is_null()) return json::object();
    if (!args.is_object()) return std::unexpected(std::string(arguments_not_object_text));
    return args;
}

std::expected<json, std::string> any_argument(const json& args, std::string_view key) {
    const auto found = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || found == args.end()) return std::unexpected(missing_text(key));
    return *found;
}

std::expected<std::string, std::string> string_argument(const json& args, std::string_view key) {
    auto value = any_argument(args, key);
    if (!value) return std::unexpected(value.error());
    if (!value->is_string()) return std::unexpected("The argument `" + std::string(key) + "` must be a string.");
    return value->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> string_list_argument(const json& args, std::string_view key) {
    auto value = any_argument(args, key);
    if (!value) return std::unexpected(value.error());
    const std::string wrong = "The argument `" + std::string(key) + "` must be an array of strings.";
    if (!value->is_array()) return std::unexpected(wrong);
    std::vector<std::string> items;
    items.reserve(value->size());
    for (const auto& item : *value) {
        if (!item.is_string()) return std::unexpected(wrong);
        items.push_back(item.get<std::string>());
    }
    return items;
}

}  // namespace halvane::app

#include "app/command_table.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include "app/local_pages.hpp"
#include "app/permissions.hpp"
#include "app/startup.hpp"
#include "install/install_identity.hpp"
#include "json/bounded_json.hpp"
#include "offline/commands.hpp"

namespace halvane::app {

namespace {

using json = nlohmann::json;
using shell::command_reply;

std::string missing_text(std::string_view key) { return "Missing argument `" + std::string(key) + "`."; }

// One thread that runs the file commands, one after another, in the order
// they were called. The offline commands serialise on their lock anyway, so
// more threads would only wait for each other. Calls still waiting when the
// program ends are dropped; the bridge then answers them itself.
class command_worker {
public:
    command_worker() : m_thread([this] { run(); }) {}
    ~command_worker() {
        {
            std::lock_guard guard(m_mutex);
            m_stopping = true;
            m_jobs.clear();
        }
        m_wake.notify_one();
        m_thread.join();
    }
    command_worker(const command_worker&) = delete;
    command_worker& operator=(const command_worker&) = delete;

    // False when too many jobs are waiting already.
    bool post(std::function<void()> job) {
        {
            std::lock_guard guard(m_mutex);
            if (m_jobs.size() >= max_waiting_file_commands) return false;
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
        return true;
    }

private:
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock guard(m_mutex);
                m_wake.wait(guard, [this] { return m_stopping || !m_jobs.empty(); });
                if (m_stopping) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;  // last, so that it starts after the members it uses
};

// A file command with its arguments decoded, waiting for the folder.
using file_job = std::function<command_reply(const std::filesystem::path& app_data_dir)>;
// Decodes the arguments of a file command into its job.
using file_decoder = std::function<std::expected<file_job, std::string>(const json& args)>;
// Runs a window command on the main thread.
using window_command = std::function<command_reply(shell::host& host, const shell::command_call& call)>;

using command_entry = std::variant<file_decoder, window_command>;

// A file command without arguments.
file_decoder no_arguments(command_reply (*body)(const std::filesystem::path&)) {
    return [body](const json&) -> std::expected<file_job, std::string> { return file_job(body); };
}

command_reply install_info(const std::filesystem::path& app_data_dir) {
    // Making a new identifier draws from the system's random source, which
    // reports its rare failure by throwing.
    try {
        return install::desktop_install_info(app_data_dir);
    } catch (const std::system_error& failure) {
        return std::unexpected(std::string(failure.what()));
    }
}

command_reply open_offline_page(shell::host& host, const shell::command_call&) {
    shell::window* main = host.find_window(main_window_label);
    if (!main) return std::unexpected(std::string(no_main_window_text));
    if (auto moved = main->navigate(std::string(offline_page_url)); !moved) return std::unexpected(moved.error());
    return json(nullptr);
}

// The shell's own commands behind the pages' drag strips; they act on the
// calling window, which the permission check has already found to be "main".
command_reply start_drag(shell::host& host, const shell::command_call& call) {
    shell::window* caller = host.find_window(call.window_label);
    if (!caller) return std::unexpected(std::string(no_main_window_text));
    caller->start_drag();
    return json(nullptr);
}

command_reply toggle_maximize(shell::host& host, const shell::command_call& call) {
    shell::window* caller = host.find_window(call.window_label);
    if (!caller) return std::unexpected(std::string(no_main_window_text));
    caller->toggle_maximize();
    return json(nullptr);
}

std::map<std::string, command_entry, std::less<>> build_entries() {
    std::map<std::string, command_entry, std::less<>> entries;
    entries.emplace("offline_status", no_arguments(&offline::offline_status));
    entries.emplace("offline_clear_pass", no_arguments(&offline::offline_clear_pass));
    entries.emplace("offline_snapshot", no_arguments(&offline::offline_snapshot));
    entries.emplace("offline_queue", no_arguments(&offline::offline_queue));
    entries.emplace("desktop_install_info", no_arguments(&install_info));
    entries.emplace("offline_save_pass", file_decoder([](const json& args) -> std::expected<file_job, std::string> {
                        auto pass = any_argument(args, "pass");
                        if (!pass) return std::unexpected(pass.error());
                        auto snapshot = any_argument(args, "snapshot");
                        if (!snapshot) return std::unexpected(snapshot.error());
                        return [pass = std::move(*pass), snapshot = std::move(*snapshot)](const auto& dir) {
                            return offline::offline_save_pass(dir, pass, snapshot);
                        };
                    }));
    entries.emplace("offline_add", file_decoder([](const json& args) -> std::expected<file_job, std::string> {
                        auto entry = any_argument(args, "entry");
                        if (!entry) return std::unexpected(entry.error());
                        return [entry = std::move(*entry)](const auto& dir) {
                            return offline::offline_add(dir, entry);
                        };
                    }));
    entries.emplace("offline_remove", file_decoder([](const json& args) -> std::expected<file_job, std::string> {
                        auto ids = string_list_argument(args, "ids");
                        if (!ids) return std::unexpected(ids.error());
                        return [ids = std::move(*ids)](const auto& dir) { return offline::offline_remove(dir, ids); };
                    }));
    entries.emplace("offline_open", window_command(&open_offline_page));
    entries.emplace(std::string(start_drag_command), window_command(&start_drag));
    entries.emplace(std::string(toggle_maximize_command), window_command(&toggle_maximize));
    return entries;
}

class command_table {
public:
    explicit command_table(shell::host& host) : m_host(host), m_entries(build_entries()) {}

    void handle(const shell::command_call& call, const shell::command_responder& respond) {
        // Refused before anything else, and silently: the check is the
        // boundary between the hosted web app's code and this computer. A
        // name missing from the table gets the same answer as a refusal.
        if (!command_permitted(call.name, call.window_label, call.page_url, call.page_origin)) {
            respond(std::unexpected(std::string(refusal_text)));
            return;
        }
        const auto found = m_entries.find(call.name);
        if (found == m_entries.end()) {
            respond(std::unexpected(std::string(refusal_text)));
            return;
        }
        auto args = decode_arguments(call.args_json);
        if (!args) {
            respond(std::unexpected(args.error()));
            return;
        }
        if (const auto* command = std::get_if<window_command>(&found->second)) {
            respond((*command)(m_host, call));
            return;
        }
        // Arguments first, so that a malformed call never waits for the
        // offline lock, and the folder while still on the main thread, which
        // is where the shell answers questions.
        auto job = std::get<file_decoder>(found->second)(*args);
        if (!job) {
            respond(std::unexpected(job.error()));
            return;
        }
        auto folder = m_host.app_data_dir();
        if (!folder) {
            respond(std::unexpected(folder.error()));
            return;
        }
        const bool queued = m_worker.post([job = std::move(*job), folder = std::move(*folder), respond] {
            command_reply reply;
            try {
                reply = job(folder);
            } catch (const std::exception& failure) {
                reply = std::unexpected(std::string(failure.what()));
            }
            respond(std::move(reply));
        });
        if (!queued) respond(std::unexpected(std::string(too_many_waiting_text)));
    }

private:
    shell::host& m_host;
    const std::map<std::string, command_entry, std::less<>> m_entries;
    command_worker m_worker;
};

}  // namespace

std::expected<json, std::string> decode_arguments(std::string_view text) {
    if (!halvane::json::nesting_within(text)) return std::unexpected(std::string(arguments_too_deep_text));
    auto args = halvane::json::parse_bounded(text);
    if (!args) return std::unexpected(std::string(malformed_call_text));
    if (args->is_null()) return json::object();
    if (!args->is_object()) return std::unexpected(std::string(arguments_not_object_text));
    return std::move(*args);
}

std::expected<json, std::string> any_argument(const json& args, std::string_view key) {
    const auto found = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || found == args.end()) return std::unexpected(missing_text(key));
    return *found;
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

shell::command_handler make_command_handler(shell::host& host) {
    auto table = std::make_shared<command_table>(host);
    return [table](shell::command_call call, shell::command_responder respond) { table->handle(call, respond); };
}

}  // namespace halvane::app

// The background update check, started once at start-up and stopped with
// the program's other services.
//
// Rounds: the first 20 seconds after start, then 6 hours after the end of
// each round. A round checks the manifest, downloads and verifies a newer
// release and puts the "Update ready" question on screen, without waiting
// for the answer. While a question is open, rounds are skipped. The waits
// count time that the computer spends asleep: they are measured on a clock
// that runs through suspend, checked at least every minute.
//
// Threads: timers and dialogs run on the main thread through the executor;
// the network, the checks and the installation run on the task's own thread,
// so the main thread never waits for them.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.hpp"
#include "shell/http_client.hpp"
#include "shell/liveness.hpp"
#include "shell/main_executor.hpp"
#include "shell/shell.hpp"
#include "shell/worker.hpp"
#include "update/handover.hpp"
#include "update/program_check.hpp"
#include "update/updater.hpp"

namespace halvane::update {

using namespace std::chrono_literals;

inline constexpr std::string_view ready_title = "Update ready";
inline constexpr std::string_view restart_button = "Restart now";
inline constexpr std::string_view later_button = "Later";
inline constexpr std::string_view failed_title = "Update failed";

// "Halvane 1.4.0 is ready. Restart now to update? …"
std::string ready_message(std::string_view version);
// "The update couldn't be installed. Please download Halvane again from <domain>/download."
std::string failed_message(std::string_view service_domain);
// A program that does not install updates only says that a newer version exists:
// "Halvane 1.4.0 is available. Download it from <domain>/download."
inline constexpr std::string_view available_title = "Update available";
std::string available_message(std::string_view version, std::string_view service_domain);

struct task_settings {
    updater_settings updater;
    std::string service_domain;
    // Off in a build that its package manager replaces, or that has no key
    // of its maker's: the rounds then only read the manifest and tell the
    // user once about each newer version; nothing is downloaded or
    // installed. A copy that cannot replace its own file safely (see
    // check_install_place) does the same.
    bool install = true;
    // The window that the update's dialogs belong to; empty: the main window.
    std::string dialog_parent;
    std::chrono::milliseconds first_delay = 20s;
    std::chrono::milliseconds interval = 21600s;
    // How often a wait looks at the clock; a wait that spans a suspend ends
    // at most this long after the computer wakes past its end.
    std::chrono::milliseconds clock_step = 60s;
    // How long a request may go without a word from the server.
    std::chrono::seconds network_timeout = 60s;
};

// The settings compiled into this build.
task_settings compiled_settings();

// Everything the task reaches outside itself.
struct task_environment {
    shell::main_executor* executor = nullptr;
    // Shows a dialog; called on the main thread, answered there.
    std::function<void(shell::dialog_options, shell::dialog_answer)> show_dialog;
    std::function<std::unique_ptr<shell::http_client>(std::chrono::seconds timeout)> make_http;
    const files::file_system* files = nullptr;
    std::shared_ptr<const library_check> libraries;
    // The program file as it was at start-up.
    std::filesystem::path program;
    // Where a build that does not install keeps the last version it told the
    // user about, so that a restart does not tell again; empty: kept in memory.
    std::filesystem::path announced_record;
    // Called on the main thread once the new program is written beside the
    // old one: the program shuts down and gives it its trial (handover.hpp).
    std::function<void(trial)> restart;
    // Reads the running program's file again: after a trial, the new version
    // runs from its side file until it is renamed into place. Empty: `program`.
    std::function<std::optional<std::filesystem::path>()> find_program;
    // Where a version that did not start on this computer is kept
    // (handover.hpp); empty: every version is offered.
    std::filesystem::path refused_record;
    // The data folder, where a version on its trial reports and finds the
    // trial's record (handover.hpp); empty: it never takes the program's
    // place itself.
    std::filesystem::path data_folder;
    // A clock that counts suspended time; the system's boot time by default.
    std::function<std::chrono::milliseconds()> clock;
    // Receives each log line without its line break; standard error by default.
    std::function<void(const std::string&)> log;
};

// Milliseconds since boot, suspended time included.
std::chrono::milliseconds boot_time();

class update_task {
public:
    update_task(task_settings settings, task_environment environment);
    ~update_task() { stop(); }
    update_task(const update_task&) = delete;
    update_task& operator=(const update_task&) = delete;

    // Starts the rounds; on the main thread. A second start does nothing.
    void start();
    // Ends the rounds and waits for the task's thread; on the main thread.
    void stop();

    // The version this program reports, and compares with the manifest's.
    const std::string& running_version() const { return m_settings.updater.running_version; }

    // Whether the "Update ready" question is on screen.
    bool question_open() const { return m_prompt.load(); }

private:
    void wait_until_next(std::chrono::milliseconds delay);  // main thread
    void look_at_clock();                                   // main thread
    void round_due();                                       // main thread
    void round();                                           // the task's thread
    void install(std::string version, std::string package);  // the task's thread
    void look_back();                                        // the task's thread
    void look_at_trial(std::filesystem::path running);       // the task's thread
    void refresh_program();                                  // the task's thread
    bool installs_here();                                   // the task's thread
    void announce(const release& offered);                  // the task's thread
    void ask(release offered, std::string package);         // main thread
    void answered(bool accepted, std::string version, std::string package);  // main thread
    void install_failed(const std::string& reason);         // the task's thread
    shell::dialog_options dialog(shell::dialog_kind kind, std::string_view title, std::string message,
                                 std::vector<std::string> buttons) const;
    void enqueue(std::function<void()> job);
    void post(std::function<void()> task);
    void log(const std::string& line) const;
    std::unique_ptr<shell::http_client> open_http();

    task_settings m_settings;
    task_environment m_env;
    std::atomic<bool> m_prompt{false};

    // Main-thread state: the next round's time and the timer that waits for it.
    std::chrono::milliseconds m_due{0};
    shell::main_executor::timer m_timer;
    // While this version is on its trial: the next look at whether it was left to take the program's place.
    shell::main_executor::timer m_trial_timer;
    // Ended when the task stops, so that late answers and timers find nothing.
    shell::liveness m_alive;

    std::mutex m_mutex;
    bool m_started = false;
    bool m_stopping = false;
    std::optional<std::string> m_announced;  // the task's thread
    std::optional<refused_release> m_refused;  // the task's thread
    std::string m_unsafe_place;              // the task's thread: the last reason given
    std::stop_source m_stop;                 // ends a library check when the task stops
    shell::http_client* m_http = nullptr;    // the request in progress, to cancel
    // The network, the checks and the installation; last, so that it stops
    // first when the task is destroyed.
    shell::worker m_worker;
};

}  // namespace halvane::update

#include "update/update_task.hpp"

#include <time.h>

#include <cstdio>

#include "config.hpp"
#include "files/replace_file.hpp"
#include "program_version.hpp"

namespace halvane::update {

std::string ready_message(std::string_view version) {
    return "Halvane " + std::string(version) +
           " is ready. Restart now to update? Anything you're typing in Halvane is saved by the website, so it's "
           "safe to restart.";
}

std::string failed_message(std::string_view service_domain) {
    return "The update couldn't be installed. Please download Halvane again from " + std::string(service_domain) +
           "/download.";
}

std::string available_message(std::string_view version, std::string_view service_domain) {
    return "Halvane " + std::string(version) + " is available. Download it from " + std::string(service_domain) +
           "/download.";
}

task_settings compiled_settings() {
    task_settings settings;
    settings.updater.manifest_url = std::string(config::update_manifest_url);
    settings.updater.public_key = std::string(config::update_pubkey);
    settings.updater.running_version = std::string(config::version);
    settings.updater.target = build_target();
    settings.updater.addresses.allow_http_loopback = config::update_allow_http;
    settings.service_domain = std::string(config::service_domain);
    settings.install = config::self_update;
    return settings;
}

std::chrono::milliseconds boot_time() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12345.
    return std::chrono::milliseconds(std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

update_task::update_task(task_settings settings, task_environment environment)
    : m_settings(std::move(settings)), m_env(std::move(environment)) {
    // Only these three get a default here. The executor and show_dialog have none and are called
    // without a test, so the caller must supply them.
    if (!m_env.clock) m_env.clock = boot_time;
    if (!m_env.files) m_env.files = &files::system_file_system();
    if (!m_env.libraries) m_env.libraries = std::make_shared<loader_library_check>();
}

void update_task::start() {
    {
        std::lock_guard guard(m_mutex);
        if (m_started || m_stopping) return;
        m_started = true;
    }
    enqueue([this] { look_back(); });
    wait_until_next(m_settings.first_delay);
}

void update_task::stop() {
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        if (m_http) m_http->cancel();
    }
    // Ends a library check in progress, and with it the loader it started.
    m_stop.request_stop();
    // Jobs that have not started are dropped.
    m_worker.stop();
    m_timer.cancel();
    m_trial_timer.cancel();
    m_alive.end();
}

void update_task::log(const std::string& line) const {
    if (m_env.log)
        m_env.log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

void update_task::post(std::function<void()> task) {
    // Whatever reaches the main thread after the task has stopped is dropped.
    m_env.executor->post([alive = m_alive.watch(), task = std::move(task)] {
        if (alive) task();
    });
}

void update_task::enqueue(std::function<void()> job) { m_worker.post({std::move(job), {}}); }

void update_task::wait_until_next(std::chrono::milliseconds delay) {
    // The end of the wait is kept as a point on the clock, not as a count of timer steps, so time
    // spent suspended counts towards it.
    m_due = m_env.clock() + delay;
    look_at_clock();
}

void update_task::look_at_clock() {
    const auto left = m_due - m_env.clock();
    if (left <= std::chrono::milliseconds(0)) {
        round_due();
        return;
    }
    // Short steps: the executor's timers stand still while the computer sleeps.
    m_timer =
        m_env.executor->schedule(std::min(left, m_settings.clock_step), [this, alive = m_alive.watch()] {
            if (alive) look_at_clock();
        });
}

void update_task::round_due() {
    if (m_prompt.load()) {
        // A question is still open: no check, no download, no second question.
        wait_until_next(m_settings.interval);
        return;
    }
    // No timer is armed here. The round posts the next wait when it ends, so a slow round is not
    // overtaken by another.
    enqueue([this] { round(); });
}

void update_task::refresh_program() {
    if (!m_env.find_program) return;
    if (auto found = m_env.find_program()) m_env.program = std::move(*found);
}

void update_task::look_back() {
    refresh_program();
    // A side file that a power cut or a kill left behind in an earlier run;
    // the running program may be one itself, on its trial.
    if (!m_env.program.empty()) remove_side_files(m_env.program, m_env.program);
    if (!m_env.data_folder.empty() && program_of_side_file(m_env.program)) look_at_trial(m_env.program);
    if (m_env.refused_record.empty()) return;
    m_refused = read_refused(m_env.refused_record);
    if (!m_refused || m_refused->told) return;
    // Said once: the record keeps that the user was told.
    auto told = *m_refused;
    told.told = true;
    if (auto failed = write_refused(m_env.refused_record, told))
        log("[update] cannot remember the version that did not start: " + *failed);
    post([this, message = not_started_message(*m_refused)] {
        m_env.show_dialog(dialog(shell::dialog_kind::warning, failed_title, message, {"OK"}), [](int) {});
    });
}

void update_task::look_at_trial(std::filesystem::path running) {
    switch (place_left_trial(running, m_env.data_folder, running_version())) {
    case placement::look_again:
        // A few looks a second: the old process renames this version as soon as it has reported.
        post([this, running = std::move(running)]() mutable {
            m_trial_timer = m_env.executor->schedule(
                200ms, [this, alive = m_alive.watch(), running = std::move(running)]() mutable {
                    if (alive) enqueue([this, running = std::move(running)] { look_at_trial(running); });
                });
        });
        return;
    case placement::placed_itself:
        refresh_program();
        log("[update] the old process ended during the trial of " + running_version() +
            ", which then took the program's place itself");
        return;
    case placement::settled:
        return;
    }
}

std::unique_ptr<shell::http_client> update_task::open_http() {
    if (!m_env.make_http) return nullptr;
    return m_env.make_http(m_settings.network_timeout);
}

void update_task::round() {
    auto http = open_http();
    std::string failure;
    if (!http) {
        failure = "no network transport";
    } else {
        {
            std::lock_guard guard(m_mutex);
            if (m_stopping) return;
            m_http = http.get();
        }
        auto built = updater::build(m_settings.updater, *http);
        if (!built) {
            failure = built.error();
        } else if (auto found = built->check(); !found) {
            failure = found.error();
        } else if (*found && m_refused && (*found)->version == m_refused->version) {
            // It did not start here once: no question, no notice, until a later one comes.
        } else if (*found && !installs_here()) {
            announce(**found);
        } else if (*found) {
            if (auto package = built->download(**found); !package) {
                failure = package.error();
            } else {
                m_prompt.store(true);
                post([this, offered = std::move(**found), bytes = std::move(*package)]() mutable {
                    ask(std::move(offered), std::move(bytes));
                });
            }
        }
        std::lock_guard guard(m_mutex);
        m_http = nullptr;
        if (m_stopping) return;
    }
    if (!failure.empty()) log("[update] check failed: " + failure);
    post([this] { wait_until_next(m_settings.interval); });
}

bool update_task::installs_here() {
    if (!m_settings.install) return false;
    refresh_program();
    auto place = check_install_place(m_env.program);
    if (place) return true;
    // Said once for each reason, not every six hours.
    if (m_unsafe_place != place.error()) {
        m_unsafe_place = place.error();
        log("[update] this copy cannot replace itself, so it only tells about new versions: " + place.error());
    }
    return false;
}

void update_task::announce(const release& offered) {
    if (!m_announced) {
        m_announced.emplace();
        if (!m_env.announced_record.empty()) {
            if (auto bytes = files::read_file_bytes(m_env.announced_record)) m_announced = std::move(*bytes);
        }
    }
    if (*m_announced == offered.version) return;
    m_announced = offered.version;
    if (!m_env.announced_record.empty()) {
        // Not remembered: the user hears about this version again after a restart.
        if (auto saved =
                files::replace_file(*m_env.files, m_env.announced_record, offered.version, files::private_file_mode);
            !saved)
            log("[update] cannot remember the announced version: " + saved.error());
    }
    post([this, version = offered.version] {
        m_env.show_dialog(dialog(shell::dialog_kind::info, available_title,
                                 available_message(version, m_settings.service_domain), {"OK"}),
                          [](int) {});
    });
}

void update_task::ask(release offered, std::string package) {
    // "Later" is the default and holds the focus: Return, Space and Escape
    // all answer it, and restarting takes a click on "Restart now" (or Tab
    // to it, then Return). An operator who advances slides with the keyboard
    // never restarts the program by accident.
    auto question = dialog(shell::dialog_kind::info, ready_title, ready_message(offered.version),
                           {std::string(later_button), std::string(restart_button)});
    auto bytes = std::make_shared<std::string>(std::move(package));
    m_env.show_dialog(std::move(question),
                      [this, alive = m_alive.watch(), version = offered.version, bytes](int button) {
                          if (!alive) return;
                          answered(button == 1, version, std::move(*bytes));  // 1: "Restart now"
                      });
}

void update_task::answered(bool accepted, std::string version, std::string package) {
    m_prompt.store(false);
    if (!accepted) return;  // the package is dropped; the next round fetches it again
    enqueue([this, version = std::move(version), bytes = std::make_shared<std::string>(std::move(package))] {
        install(version, std::move(*bytes));
    });
}

void update_task::install(std::string version, std::string package) {
    // The question may have been open for hours: the place is looked at
    // again before anything is written into it.
    if (auto place = check_install_place(m_env.program); !place) {
        install_failed(place.error());
        return;
    }
    // Written beside the running program; it takes that one's place only
    // once it has started (handover.hpp).
    auto written = write_program_beside(*m_env.files, *m_env.libraries, m_env.program, package, m_stop.get_token());
    package = {};
    if (written) {
        post([this, offered = trial{m_env.program, *written, std::move(version)}] {
            if (m_env.restart) m_env.restart(offered);
        });
        return;
    }
    const std::string& installed_error = written.error();
    // The program is ending: the old file is still in place, and nobody is left to tell.
    if (m_stop.stop_requested()) return;
    install_failed(installed_error);
}

void update_task::install_failed(const std::string& reason) {
    log("[update] install failed: " + reason);
    post([this] {
        m_env.show_dialog(
            dialog(shell::dialog_kind::warning, failed_title, failed_message(m_settings.service_domain), {"OK"}),
            [](int) {});
    });
}

shell::dialog_options update_task::dialog(shell::dialog_kind kind, std::string_view title, std::string message,
                                          std::vector<std::string> buttons) const {
    shell::dialog_options options;
    options.parent_label = m_settings.dialog_parent;
    options.kind = kind;
    options.title = std::string(title);
    options.message = std::move(message);
    options.buttons = std::move(buttons);
    options.default_button = 0;
    options.focus = shell::dialog_focus::default_button;
    // Never over a service: while an output is open or the main window is
    // full screen the dialog waits, and one on screen is taken down and
    // comes back once presenting ends.
    options.wait_while_presenting = true;
    return options;
}

}  // namespace halvane::update

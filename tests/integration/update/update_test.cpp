// Signed updates end to end: a release server on 127.0.0.1, keys and
// signatures made here by the minisign command, and a copy of the program in
// a temporary folder that the updater replaces.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/startup.hpp"
#include "app/services.hpp"
#include "app_fixture.hpp"
#include "config.hpp"
#include "own_desktop.hpp"
#include "shell/http_client.hpp"
#include "update/handover.hpp"
#include "update/update_task.hpp"
#include "web_processes.hpp"
#include "without_permission_override.hpp"
#include "test_paths.hpp"

namespace halvane::testing {
namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The dialogs take keys typed into the focused window, and the program
// started again claims its name on the bus: a display and a bus of its own.
class update_test : public on_own_desktop<app_fixture> {
protected:
    void SetUp() override {
        m_release = m_release_folder.emplace("halvane-release").path();
        m_pages_folder = m_release.string();  // served by the stand-in under /pages/
        on_own_desktop::SetUp();
        m_install = m_install_folder.emplace("halvane-install").path();
        m_program = m_install / "halvane";
        std::filesystem::copy_file(paths::program, m_program);
        m_old = slurp(m_program);
        const std::string in_release = "cd " + m_release.string() + " && ";
        // The maker's key and a stranger's, made as a maker makes theirs.
        ASSERT_NO_FATAL_FAILURE(sh(in_release + "minisign -G -W -p maker.pub -s maker.key >/dev/null && "
                                                "minisign -G -W -p stranger.pub -s stranger.key >/dev/null"));
        ASSERT_NO_FATAL_FAILURE(sh(in_release + "gzip -9 -n -c " + std::string(paths::version_stub) + " > halvane.gz"));
        m_new = slurp(paths::version_stub);
    }
    void TearDown() override {
        m_task.reset();
        m_install_folder.reset();
        // The stand-in serves the release folder until the fixture ends it.
        on_own_desktop::TearDown();
        m_release_folder.reset();
    }

    // Signs the package with a key and trusted comment and offers it in the
    // manifest as `version`.
    void publish(const std::string& version, const std::string& signer, const std::string& trusted_comment) {
        ASSERT_NO_FATAL_FAILURE(sh("cd " + m_release.string() + " && minisign -S -s " + signer +
                                   ".key -m halvane.gz -x halvane.gz.minisig -t '" + trusted_comment + "' >/dev/null"));
        const std::string signature = command_output("base64 -w0 " + (m_release / "halvane.gz.minisig").string());
        std::ofstream(m_release / "latest.json")
            << R"({"version":")" << version << R"(","notes":"Test release","pub_date":"2026-05-01T12:00:00Z",)"
            << R"("platforms":{")" << update::build_target() << R"(":{"url":"http://127.0.0.1:)" << m_stand_in->port()
            << R"(/pages/halvane.gz","signature":")" << signature << R"("}}})";
    }
    void publish_release(const std::string& version) {
        publish(version, "maker", "version:" + version + " target:" + update::build_target());
    }

    update::task_settings settings() {
        update::task_settings s;
        s.updater.manifest_url = "http://127.0.0.1:" + std::to_string(m_stand_in->port()) + "/pages/latest.json";
        s.updater.public_key = command_output("base64 -w0 " + (m_release / "maker.pub").string());
        s.updater.running_version = "1.3.0";
        s.updater.target = update::build_target();
        s.updater.addresses.allow_http_loopback = true;
        s.service_domain = std::string(config::service_domain);
        s.first_delay = 300ms;
        s.interval = 2s;
        s.clock_step = 100ms;
        s.network_timeout = 10s;
        return s;
    }

    // The update task of the program in this process, on the real shell and
    // network, installing into the copy of the program.
    void start_updates() {
        update::task_environment env;
        env.executor = &host().executor();
        env.show_dialog = [this](shell::dialog_options options, shell::dialog_answer answer) {
            m_dialogs.push_back(options);
            host().message_dialog(std::move(options), std::move(answer));
        };
        env.make_http = shell::make_http_client;
        env.program = m_program;
        env.restart = [this](update::trial offered) {
            ++m_restarts;
            m_side_file = offered.side_file;
        };
        env.log = [this](const std::string& line) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::lock_guard guard(m_log_mutex);
            m_log.push_back(line);
        };
        m_task = std::make_unique<update::update_task>(m_settings ? *m_settings : settings(), std::move(env));
        m_task->start();
    }

    // The start page hands the main window to the hosted web app once it has
    // reached it; a script run while that happens has its result thrown away.
    bool wait_until_on_web_app() {
        return wait_for_url(
                   main_window(), [](const std::string& url) { return url.starts_with("https://"); }, 30s) &&
               wait_for_load("main");
    }

    std::vector<std::string> log() {
        std::lock_guard guard(m_log_mutex);
        return m_log;
    }
    int manifest_requests() {
        int n = 0;
        for (const auto& r : m_stand_in->requests()) n += r["path"] == "/pages/latest.json";
        return n;
    }
    std::string dialog_window(const std::string& title) {
        return command_output("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n1");
    }
    // Clicks a button of the dialog shown last with that title, with the pointer.
    void click_in_dialog(const std::string& title, int button) {
        std::string id;
        ASSERT_TRUE(wait_for([&] { return !(id = dialog_window(title)).empty(); }, 10s)) << title << " not shown";
        std::optional<shell::point> at;
        ASSERT_TRUE(wait_for([&] {
            auto shown = dialogs();
            for (auto it = shown.rbegin(); it != shown.rend(); ++it)
                if (it->options.title == title && it->is_open()) return (at = it->button_point(button)).has_value();
            return false;
        })) << title << " has no button " << button << " on screen";
        command_output("xdotool windowactivate --sync " + id + " mousemove --window " + id + " " +
                       std::to_string(at->x) + " " + std::to_string(at->y) + " click 1");
    }
    // Types keys into the main window, as an operator who advances slides does.
    void type_in_main_window(const std::string& keys) {
        const std::string id = command_output("xdotool search --onlyvisible --name '^Halvane$' | head -n1");
        ASSERT_FALSE(id.empty());
        command_output("xdotool windowactivate --sync " + id + " 2>/dev/null");
        command_output("xdotool key " + keys);
    }
    // The program's outputs, as the web app opens and closes them.
    screens::outputs& outputs() { return static_cast<app::services&>(*app_fixture::m_program).outputs(); }
    void open_output(const std::string& kind) {
        auto screens = outputs().list();
        ASSERT_TRUE(screens && !screens->empty());
        const auto opened = outputs().open(kind, (*screens)[0]["id"].get<std::string>());
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(wait_for([&] { return host().find_window("output-" + kind) != nullptr; }));
    }
    std::vector<std::string> install_folder_names() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_install))
            names.push_back(entry.path().filename());
        return names;
    }

    // Types a key into the dialog once it has the keyboard focus.
    void press_in_dialog(const std::string& title, const std::string& key) {
        std::string id;
        ASSERT_TRUE(wait_for([&] { return !(id = dialog_window(title)).empty(); }, 10s)) << title << " not shown";
        command_output("xdotool windowactivate --sync " + id + " 2>/dev/null");
        ASSERT_TRUE(wait_for([&] { return command_output("xdotool getactivewindow 2>/dev/null") == id; }, 10s));
        command_output("xdotool key " + key);
    }

    std::optional<temp_folder> m_release_folder, m_install_folder;
    std::filesystem::path m_release, m_install, m_program;
    std::string m_old, m_new;
    std::optional<update::task_settings> m_settings;  // settings() unless a test sets its own
    std::unique_ptr<update::update_task> m_task;
    std::vector<shell::dialog_options> m_dialogs;
    std::mutex m_log_mutex;
    std::vector<std::string> m_log;
    int m_restarts = 0;
    std::filesystem::path m_side_file;  // of the last restart
};

TEST_F(update_test, an_update_asks_with_the_exact_texts_and_later_waits_for_the_next_round) {
    publish_release("1.4.0");
    start_program();
    start_updates();
    ASSERT_TRUE(wait_for([&] { return m_dialogs.size() == 1; }, 15s));
    EXPECT_EQ(m_dialogs[0].parent_label, "");  // the main window
    EXPECT_EQ(m_dialogs[0].title, "Update ready");
    EXPECT_EQ(m_dialogs[0].message,
              "Halvane 1.4.0 is ready. Restart now to update? Anything you're typing in Halvane is saved by the "
              "website, so it's safe to restart.");
    EXPECT_EQ(m_dialogs[0].buttons, (std::vector<std::string>{"Later", "Restart now"}));
    ASSERT_NO_FATAL_FAILURE(press_in_dialog("Update ready", "Escape"));  // counts as "Later"
    ASSERT_TRUE(wait_for([&] { return !m_task->question_open(); }, 10s));
    const int checks_when_answered = manifest_requests();

    // The next round downloads again and asks again; nothing happens before it.
    ASSERT_TRUE(wait_for([&] { return m_dialogs.size() == 2; }, 15s));
    EXPECT_EQ(manifest_requests(), checks_when_answered + 1);
    EXPECT_EQ(slurp(m_program), m_old);
    EXPECT_EQ(m_restarts, 0);
    EXPECT_TRUE(log().empty());
}

TEST_F(update_test, releases_that_are_not_the_makers_newer_release_never_reach_the_question) {
    struct refusal {
        const char* name;
        std::function<void()> publish;
        std::string log;
    };
    const std::string target = update::build_target();
    const refusal cases[] = {
        {"a bad signature", [&] { publish("1.4.0", "stranger", "version:1.4.0 target:" + target); },
         "[update] check failed: the update was signed with another key"},
        {"an older release replayed as new", [&] { publish("1.4.0", "maker", "version:1.2.0 target:" + target); },
         "[update] check failed: the update's signature is for another version than 1.4.0"},
        {"another platform's release", [&] { publish("1.4.0", "maker", "version:1.4.0 target:linux-aarch64"); },
         "[update] check failed: the update's signature is for another platform than " + target},
        // An older version is no update at all: nothing is downloaded and nothing is said.
        {"a downgrade", [&] { publish_release("1.2.0"); }, ""},
    };
    start_program();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_task.reset();
        {
            std::lock_guard guard(m_log_mutex);
            m_log.clear();
        }
        m_stand_in->clear();
        c.publish();
        start_updates();
        if (c.log.empty()) {
            ASSERT_TRUE(wait_for([&] { return manifest_requests() >= 1; }, 10s));
            wait_for([&] { return !log().empty() || !m_dialogs.empty(); }, 1s);
            EXPECT_TRUE(log().empty());
            for (const auto& r : m_stand_in->requests()) EXPECT_NE(r["path"], "/pages/halvane.gz");
        } else {
            ASSERT_TRUE(wait_for([&] { return !log().empty(); }, 10s));
            EXPECT_EQ(log(), std::vector<std::string>{c.log});
        }
        EXPECT_TRUE(m_dialogs.empty());
        EXPECT_TRUE(dialog_window("Update ready").empty());
        EXPECT_EQ(slurp(m_program), m_old);
    }
}

TEST_F(update_test, a_server_that_stalls_ends_the_round_with_a_check_line) {
    start_program();
    auto stalled = settings();
    stalled.updater.manifest_url = "http://127.0.0.1:" + std::to_string(m_stand_in->port()) + "/stall/latest.json";
    stalled.network_timeout = 1s;
    m_settings = stalled;
    start_updates();
    // The server would answer only after 30 seconds.
    ASSERT_TRUE(wait_for([&] { return !log().empty(); }, 15s));
    ASSERT_EQ(log().size(), 1u);
    EXPECT_TRUE(log()[0].starts_with("[update] check failed: ")) << log()[0];
    EXPECT_TRUE(m_dialogs.empty());
}

// A copy of the program in a folder that the user cannot write to (as one
// that `cmake --install` put into /usr/local/bin) cannot replace itself: it
// says so once, tells about the new version and downloads nothing.
TEST_F(update_test, a_read_only_program_folder_only_tells_about_the_new_version) {
    publish_release("1.4.0");
    start_program();
    ASSERT_TRUE(wait_for_load("main"));
    // Taken away before the update thread starts, which inherits it.
    without_permission_override as_a_user;
    ::chmod(m_install.c_str(), 0555);
    start_updates();
    ASSERT_TRUE(wait_for([&] { return m_dialogs.size() == 1; }, 15s));
    EXPECT_EQ(m_dialogs[0].parent_label, "");  // the main window
    EXPECT_EQ(m_dialogs[0].title, "Update available");
    EXPECT_EQ(m_dialogs[0].message,
              "Halvane 1.4.0 is available. Download it from " + std::string(config::service_domain) + "/download.");
    EXPECT_EQ(m_dialogs[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(log(), std::vector<std::string>{"[update] this copy cannot replace itself, so it only tells about new "
                                              "versions: " +
                                              m_install.string() + ": Permission denied"});
    for (const auto& r : m_stand_in->requests()) EXPECT_NE(r["path"], "/pages/halvane.gz");
    EXPECT_FALSE(m_task->question_open());
    EXPECT_EQ(slurp(m_program), m_old);
    ASSERT_NO_FATAL_FAILURE(press_in_dialog("Update available", "Return"));
    EXPECT_TRUE(wait_for([&] { return dialog_window("Update available").empty(); }, 10s));
}

// The install place is looked at again when "Restart now" is chosen, which
// may be hours after the download: a place that became unsafe meanwhile gets
// the install line and "Update failed", and nothing is written into it.
class update_place_test : public update_test, public ::testing::WithParamInterface<mode_t> {};

INSTANTIATE_TEST_SUITE_P(changed_places, update_place_test, ::testing::Values(0555, 0777),
                         [](const auto& info) { return info.param == 0555 ? "read_only" : "writable_for_others"; });

TEST_P(update_place_test, a_folder_changed_while_the_question_is_open_gives_the_install_line_and_the_failed_dialog) {
    publish_release("1.4.0");
    start_program();
    ASSERT_TRUE(wait_until_on_web_app());
    without_permission_override as_a_user;
    start_updates();
    ASSERT_TRUE(wait_for([&] { return m_dialogs.size() == 1; }, 15s));
    ASSERT_EQ(m_dialogs[0].title, "Update ready");
    ::chmod(m_install.c_str(), GetParam());
    ASSERT_NO_FATAL_FAILURE(click_in_dialog("Update ready", 1));  // "Restart now"
    ASSERT_TRUE(wait_for([&] { return m_dialogs.size() == 2; }, 15s));
    EXPECT_EQ(log(), std::vector<std::string>{"[update] install failed: " + m_install.string() +
                                              (GetParam() == 0555 ? ": Permission denied"
                                                                  : " can be written by other users")});
    EXPECT_EQ(install_folder_names(), std::vector<std::string>{"halvane"}) << "nothing written";
    EXPECT_EQ(m_dialogs[1].title, "Update failed");
    EXPECT_EQ(m_dialogs[1].kind, shell::dialog_kind::warning);
    EXPECT_EQ(m_dialogs[1].message, "The update couldn't be installed. Please download Halvane again from " +
                                        std::string(config::service_domain) + "/download.");
    EXPECT_EQ(m_dialogs[1].buttons, std::vector<std::string>{"OK"});
    ASSERT_TRUE(wait_for([&] { return !dialog_window("Update failed").empty(); }, 10s));
    EXPECT_EQ(m_restarts, 0);
    EXPECT_EQ(slurp(m_program), m_old);
    // The program keeps running the version it has.
    EXPECT_EQ(eval(main_window(), "return 6 * 7"), 42);
    ASSERT_NO_FATAL_FAILURE(press_in_dialog("Update failed", "Return"));
    EXPECT_TRUE(wait_for([&] { return dialog_window("Update failed").empty(); }, 10s));
}

// While an output is open, the keys that advance the slides in the main
// window never reach an update question: none is on screen. It comes once
// the output has closed, with "Later" as its default; one on screen when an
// output opens goes away and comes back after; "Restart now" takes a click.
TEST_F(update_test, no_question_while_an_output_is_open_and_later_is_the_default) {
    publish_release("1.4.0");
    start_program();
    ASSERT_TRUE(wait_until_on_web_app());
    ASSERT_NO_FATAL_FAILURE(open_output("audience"));
    start_updates();
    ASSERT_TRUE(wait_for([&] { return m_task->question_open(); }, 15s)) << "the download did not come";
    // A few rounds' time, with the keys of a service typed into the main window.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_FATAL_FAILURE(type_in_main_window("Return space"));
        wait_for([] { return false; }, 1s);
        EXPECT_TRUE(dialog_window("Update ready").empty());
    }
    EXPECT_TRUE(dialogs().empty());
    EXPECT_EQ(manifest_requests(), 1) << "the rounds that find the question waiting check nothing";
    EXPECT_EQ(slurp(m_program), m_old);
    EXPECT_EQ(m_restarts, 0);

    outputs().close_all();
    ASSERT_TRUE(wait_for([&] { return !dialog_window("Update ready").empty(); }, 15s));
    ASSERT_NO_FATAL_FAILURE(press_in_dialog("Update ready", "Return"));  // "Later"
    ASSERT_TRUE(wait_for([&] { return !m_task->question_open(); }, 10s));
    EXPECT_EQ(slurp(m_program), m_old);
    EXPECT_EQ(m_restarts, 0);

    // The next round asks again; an output opened meanwhile takes the question down.
    ASSERT_TRUE(wait_for([&] { return !dialog_window("Update ready").empty(); }, 15s));
    ASSERT_NO_FATAL_FAILURE(open_output("stage"));
    ASSERT_TRUE(wait_for([&] { return dialog_window("Update ready").empty(); }, 10s));
    EXPECT_TRUE(m_task->question_open());
    outputs().close_all();
    ASSERT_NO_FATAL_FAILURE(click_in_dialog("Update ready", 1));
    ASSERT_TRUE(wait_for([&] { return m_restarts == 1; }, 15s));
    EXPECT_EQ(slurp(m_side_file), m_new);
    EXPECT_EQ(slurp(m_program), m_old) << "in place only once it has started";
}

// The question goes with the main window when that closes while a popup
// keeps the program running: that counts as "Later", and the next round
// asks again.
TEST_F(update_test, a_question_that_goes_with_its_window_counts_as_later) {
    publish_release("1.4.0");
    start_program();
    ASSERT_TRUE(wait_until_on_web_app());
    ASSERT_EQ(eval(main_window(), "return window.open('about:blank', '_blank') !== null"), true);
    ASSERT_TRUE(wait_for([&] { return host().find_window("popup-0") != nullptr; }));
    start_updates();
    ASSERT_TRUE(wait_for([&] { return !dialog_window("Update ready").empty(); }, 15s));
    main_window()->close();
    ASSERT_TRUE(wait_for([&] { return main_window() == nullptr && dialog_window("Update ready").empty(); }));
    EXPECT_TRUE(wait_for([&] { return !m_task->question_open(); }, 5s)) << "the question counts as still open";
    ASSERT_TRUE(wait_for([&] { return m_dialogs.size() == 2; }, 15s));
    EXPECT_EQ(m_dialogs[1].title, "Update ready");
    EXPECT_TRUE(wait_for([&] { return !dialog_window("Update ready").empty(); }, 10s));
    EXPECT_NE(host().find_window("popup-0"), nullptr);
    EXPECT_EQ(slurp(m_program), m_old);
    EXPECT_EQ(m_restarts, 0);
}

// The test build is given no key of its own (scripts/test.sh), as a build
// configured with none: it answers a newer release with the notice that a
// packaged build gives, and downloads nothing.
TEST_F(update_test, a_build_given_no_key_tells_about_a_newer_release_and_downloads_nothing) {
    publish_release("1.4.0");
    start_program();
    auto compiled = update::compiled_settings();
    compiled.updater.manifest_url = settings().updater.manifest_url;
    compiled.updater.running_version = "1.3.0";
    compiled.first_delay = 300ms;
    m_settings = compiled;
    start_updates();
    ASSERT_TRUE(wait_for([&] { return m_dialogs.size() == 1; }, 15s)) << "installs: " << compiled.install;
    EXPECT_EQ(m_dialogs[0].title, "Update available");
    EXPECT_EQ(m_dialogs[0].message,
              "Halvane 1.4.0 is available. Download it from " + std::string(config::service_domain) + "/download.");
    EXPECT_TRUE(log().empty());
    for (const auto& r : m_stand_in->requests()) EXPECT_NE(r["path"], "/pages/halvane.gz");
    EXPECT_EQ(slurp(m_program), m_old);
    ASSERT_NO_FATAL_FAILURE(press_in_dialog("Update available", "Return"));
}

// The whole program in a child process, as it runs for a user, with the
// release `package` on offer: "Restart now" shuts it down and gives the new
// version its trial.
class whole_program_test : public update_test {
protected:
    void TearDown() override {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        // The new version with everything it started, and a start after it.
        if (const pid_t started = new_pid(); started > 0 && !ended(started)) ::kill(-started, SIGKILL);
        if (m_next > 0) {
            ::kill(m_next, SIGKILL);
            ::waitpid(m_next, nullptr, 0);
        }
        if (m_to_child >= 0) ::close(m_to_child);
        if (m_from_child) std::fclose(m_from_child);
        if (!m_install.empty())
            for (const char* tail : {"-new-pid", "-new-pid-exe", "-stderr", "-stderr-again"})
                std::filesystem::remove(m_install.string() + tail);
        update_test::TearDown();
    }

    void start_whole_program(const std::filesystem::path& release) {
        ASSERT_NE(getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "the test's own session bus did not start";
        ASSERT_NO_FATAL_FAILURE(sh("gzip -9 -n -c " + release.string() + " > " + (m_release / "halvane.gz").string()));
        m_new = slurp(release);
        publish_release("1.4.0");
        int to_child[2], from_child[2];
        ASSERT_EQ(pipe(to_child), 0);
        ASSERT_EQ(pipe(from_child), 0);
        const auto updates = settings();
        m_errors = m_install_folder->path().parent_path() / (m_install.filename().string() + "-stderr");
        m_child = fork();
        if (m_child == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            const int errors = ::open(m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(errors, 2);
            close(to_child[1]);
            close(from_child[0]);
            // The program that starts again after a failed trial has the
            // compiled-in settings: the same data folder and name.
            auto options = app::application_options();
            app::program_options program;
            program.hooks.proxy_url = m_stand_in->proxy_url();
            program.hooks.accept_any_certificate = true;
            program.app = options;
            program.updates = updates;
            program.program_file = m_program;
            program.handover.report_limit = 3s;
            // The new version's pid, the file it runs from once it has
            // reported, and a kill of one of the two processes at a step.
            program.handover.at_step = [record = m_install.string() + "-new-pid", kill_at = m_kill_at,
                                        kill_old = m_kill_old](std::string_view step, pid_t pid) {
                if (step == "new version started") std::ofstream(record) << pid;
                if (step == "reported") {
                    std::error_code error;
                    std::ofstream(record + "-exe")
                        << std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
                }
                if (step == kill_at) ::kill(kill_old ? ::getpid() : pid, SIGKILL);
            };
            _exit(app::run_program({m_program.string(), "--first", "second argument"}, program));
        }
        close(to_child[0]);
        close(from_child[1]);
        m_to_child = to_child[1];
        m_from_child = fdopen(from_child[0], "r");
        ASSERT_NO_FATAL_FAILURE(press_in_dialog("Update ready", "Tab Return"));  // to "Restart now", then Return
    }

    std::string errors() { return slurp(m_errors); }
    pid_t new_pid() {
        const std::string text = m_install.empty() ? "" : slurp(m_install.string() + "-new-pid");
        return text.empty() ? 0 : std::stoi(text);
    }
    // Gone, or ended and not yet reaped by whoever it was left to.
    static bool ended(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const auto close = line.rfind(')');
        return close == std::string::npos || line.substr(close + 2, 1) == "Z";
    }
    // The report of the version that runs: its pid and version.
    std::optional<std::pair<pid_t, std::string>> report() {
        auto report = nlohmann::json::parse(slurp(data_folder() / "update-started"), nullptr, false);
        if (!report.is_object() || !report["pid"].is_number_integer() || !report["version"].is_string())
            return std::nullopt;
        return std::pair{report["pid"].get<pid_t>(), report["version"].get<std::string>()};
    }
    // Starts the program from its place, as the user does, and waits for it
    // to show its first page; the version that reports.
    std::string start_again() {
        m_next = fork();
        if (m_next == 0) {
            const int errors = ::open((m_errors.string() + "-again").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(errors, 1);
            dup2(errors, 2);
            ::execl(m_program.c_str(), m_program.c_str(), nullptr);
            _exit(127);
        }
        std::string version;
        wait_for(
            [&] {
                auto said = report();
                if (said && said->first == m_next) version = said->second;
                return !version.empty();
            },
            30s);
        return version;
    }

    bool bus_name_owned() {
        return command_output("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                              "--method org.freedesktop.DBus.NameHasOwner " +
                              std::string(config::app_id)) == "(true,)";
    }
    std::filesystem::path data_folder() { return m_home / "data" / std::string(config::app_id); }

    // After a trial that failed: the old program back in place byte for
    // byte and running again, the line and the message there, and nothing
    // of the release left.
    void expect_put_back() {
        const std::string line = "[update] 1.4.0 did not start, so Halvane 1.3.0 was put back";
        ASSERT_TRUE(wait_for([&] { return errors().find(line) != std::string::npos; }, 30s)) << errors();
        ASSERT_TRUE(wait_for([&] { return !dialog_window("Update failed").empty(); }, 30s))
            << "the program that started again does not say so";
        EXPECT_EQ(slurp(m_program), m_old);
        EXPECT_EQ(install_folder_names(), std::vector<std::string>{"halvane"});
        const std::string new_pid = slurp(m_install.string() + "-new-pid");
        ASSERT_FALSE(new_pid.empty());
        EXPECT_TRUE(process_gone(std::stoi(new_pid))) << "the release still runs";
        EXPECT_EQ(::waitpid(m_child, nullptr, WNOHANG), 0) << "the old program is not running";
        EXPECT_TRUE(bus_name_owned()) << "the old program owns its name again";
        const auto refused = update::read_refused(data_folder() / "update-refused");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->version, "1.4.0");
        EXPECT_TRUE(refused->told);
        EXPECT_EQ(update::not_started_message(*refused),
                  "Halvane 1.4.0 could not start on this computer, so 1.3.0 was put back.");
    }

    pid_t m_child = -1;
    pid_t m_next = -1;  // a start after the hand-over
    std::string m_kill_at;  // the step at which a process is killed, if any
    bool m_kill_old = false;  // the old process, or the new one
    int m_to_child = -1;
    FILE* m_from_child = nullptr;
    std::filesystem::path m_errors;
};

TEST_F(whole_program_test, a_release_that_reports_takes_the_programs_place) {
    ASSERT_NO_FATAL_FAILURE(start_whole_program(paths::version_stub));
    // The new version runs from its side file, with the same arguments.
    std::string said;
    char line[512];
    while (said.find("end\n") == std::string::npos && fgets(line, sizeof line, m_from_child)) said += line;
    EXPECT_EQ(said, "Halvane 1.4.0\nargument: --first\nargument: second argument\nend\n");
    // Once it has reported, it is renamed into place and the old process ends.
    int status = -1;
    ASSERT_EQ(waitpid(m_child, &status, 0), m_child);
    m_child = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors();
    EXPECT_EQ(slurp(m_program), m_new);
    EXPECT_EQ(install_folder_names(), std::vector<std::string>{"halvane"}) << "the side file is gone";
    struct stat info {};
    ::stat(m_program.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // The single-instance name was given up before the new program started.
    EXPECT_FALSE(bus_name_owned());
    EXPECT_FALSE(std::filesystem::exists(data_folder() / "update-refused"));
}

// The program itself, built as 1.4.0: it shows its start page (there is no
// network here), reports, and is renamed into place.
TEST_F(whole_program_test, the_program_built_as_a_later_release_starts_from_its_side_file_and_takes_the_place) {
    ASSERT_NO_FATAL_FAILURE(start_whole_program(paths::next_program));
    int status = -1;
    ASSERT_EQ(waitpid(m_child, &status, 0), m_child);
    m_child = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << errors();
    const pid_t next = new_pid();
    ASSERT_GT(next, 0);
    const std::string ran_from = slurp(m_install.string() + "-new-pid-exe");
    EXPECT_TRUE(ran_from.starts_with((m_install / ".halvane.update-").string())) << ran_from;
    EXPECT_EQ(report(), (std::pair<pid_t, std::string>{next, "1.4.0"}));
    EXPECT_EQ(slurp(m_program), m_new);
    EXPECT_EQ(install_folder_names(), std::vector<std::string>{"halvane"}) << "the side file is gone";
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(next) + "/exe", error), m_program)
        << "it runs from the program's place";
    // Its main window, with the start page's title, and the single-instance name.
    EXPECT_FALSE(command_output("xdotool search --onlyvisible --pid " + std::to_string(next) + " --name '^Halvane$'")
                     .empty());
    EXPECT_TRUE(bus_name_owned());
    EXPECT_FALSE(std::filesystem::exists(data_folder() / "update-refused"));
    EXPECT_FALSE(std::filesystem::exists(data_folder() / "update-trial"));
}

TEST_F(whole_program_test, a_release_that_ends_at_once_is_undone) {
    ASSERT_NO_FATAL_FAILURE(start_whole_program(paths::failing_stub));
    ASSERT_NO_FATAL_FAILURE(expect_put_back());
}

TEST_F(whole_program_test, a_release_that_never_shows_a_window_is_ended_and_undone) {
    ASSERT_NO_FATAL_FAILURE(start_whole_program(paths::sleeping_stub));
    ASSERT_NO_FATAL_FAILURE(expect_put_back());
}

// A kill of the old process or of the new one at a step of the hand-over,
// with the program built as 1.4.0 on offer (or, for the steps of a trial
// that failed, a release that ends at once). Whatever is left then runs to
// its end and is ended; the next start runs one whole version and leaves no
// side file behind.
struct kill_case {
    const char* name;
    const char* step;
    bool old_process = false;  // the old process is killed, or else the new one
    bool failing = false;      // the release ends at once
    const char* next_start{};  // the version that the next start runs
};

class handover_kill_test : public whole_program_test, public ::testing::WithParamInterface<kill_case> {};

INSTANTIATE_TEST_SUITE_P(
    steps, handover_kill_test,
    ::testing::Values(kill_case{"old_when_engines_gone", "engines gone", true, false, "1.3.0"},
                      kill_case{"old_when_new_started", "new version started", true, false, "1.4.0"},
                      kill_case{"new_when_started", "new version started", false, false, "1.3.0"},
                      kill_case{"old_when_reported", "reported", true, false, "1.4.0"},
                      kill_case{"new_when_reported", "reported", false, false, "1.4.0"},
                      kill_case{"old_when_in_place", "in place", true, false, "1.4.0"},
                      kill_case{"new_when_in_place", "in place", false, false, "1.4.0"},
                      kill_case{"old_when_not_started", "not started", true, true, "1.3.0"},
                      kill_case{"old_when_side_file_removed", "side file removed", true, true, "1.3.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(handover_kill_test, the_next_start_runs_one_whole_version_and_leaves_no_side_file) {
    const auto& c = GetParam();
    m_kill_at = c.step;
    m_kill_old = c.old_process;
    ASSERT_NO_FATAL_FAILURE(start_whole_program(c.failing ? paths::failing_stub : paths::next_program));
    const std::string put_back = "[update] 1.4.0 did not start, so Halvane 1.3.0 was put back";
    // The hand-over ends: the old process has ended (killed, or done), or
    // has put itself back.
    ASSERT_TRUE(wait_for([&] { return ended(m_child) || errors().find(put_back) != std::string::npos; }, 40s))
        << errors();
    const pid_t next = new_pid();
    const bool placed_itself = c.old_process && (c.step == std::string("new version started") ||
                                                 c.step == std::string("reported"));
    if (placed_itself) {
        // Left running by its old process, the new version puts itself in place once it has reported.
        EXPECT_TRUE(wait_for([&] { return slurp(m_program) == m_new && install_folder_names().size() == 1; }, 30s))
            << errors();
        EXPECT_TRUE(errors().find("[update] the old process ended during the trial of 1.4.0, which then took the "
                                  "program's place itself") != std::string::npos)
            << errors();
    }
    // Whatever runs is ended, with the processes it started.
    if (next > 0) ::kill(-next, SIGKILL);
    ::kill(m_child, SIGKILL);
    ::waitpid(m_child, nullptr, 0);
    m_child = -1;
    if (next > 0) {
        ASSERT_TRUE(wait_for([&] { return ended(next); }, 10s));
    }
    ASSERT_TRUE(wait_for([&] { return !bus_name_owned(); }, 10s));

    EXPECT_EQ(start_again(), c.next_start) << slurp(m_errors.string() + "-again");
    EXPECT_EQ(slurp(m_program), c.next_start == std::string("1.4.0") ? m_new : m_old);
    EXPECT_TRUE(wait_for([&] { return install_folder_names() == std::vector<std::string>{"halvane"}; }, 10s))
        << "a side file is left";
}

}  // namespace
}  // namespace halvane::testing

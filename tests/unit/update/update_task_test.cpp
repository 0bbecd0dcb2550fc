// The update task's rounds on a virtual clock: when it checks, what the user
// sees, and what each answer does.
#include "update/update_task.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <optional>
#include <mutex>

#include "fake_host.hpp"
#include "fake_http.hpp"
#include "test_package.hpp"
#include "test_signer.hpp"
#include "temp_folder.hpp"

namespace halvane::update {
namespace {

using namespace std::chrono_literals;
using testing::fake_http;
using testing::fake_network;
using testing::gzip;
using testing::test_signer;
using testing::tiny_program;

// Drives update_task against a fake host, a fake network and real files in a temporary folder. A
// test publishes a release, calls start, and moves the clock with run_round, which returns once
// the round has ended and the next wait has begun; answer then plays the user by calling the
// callback that came with a dialog. What a round did is read from the recorded requests, the
// dialogs, the log, the restart count and the bytes of the program file. The fixture owns all of
// this, and the task's hooks point back into it, so the task has to go first.
constexpr const char* manifest_url = "https://releases.example/desktop/latest.json";
constexpr const char* package_url = "https://releases.example/halvane-1.4.0.gz";

// Passes whatever it is given, so that installs can go through with tiny_program's files, which
// are only an ELF header and some text.
class accept_libraries final : public library_check {
public:
    std::expected<void, std::string> check(const std::filesystem::path&, const std::string&,
                                           std::stop_token) const override {
        return {};
    }
};

// A library check that goes on until it is asked to stop (or for 20 seconds).
class waiting_libraries final : public library_check {
public:
    std::expected<void, std::string> check(const std::filesystem::path&, const std::string&,
                                           std::stop_token stop) const override {
        // Set before the wait, so that a test can tell that the check is under way and only then
        // stop the task.
        started = true;
        std::mutex mutex;
        // The _any kind is needed because its wait_for takes a stop token. Nobody notifies it and
        // the predicate stays false, so only a stop request or the 20 seconds end the wait.
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait_for(lock, stop, 20s, [] { return false; });
        // Stays false when the time ran out, which is how the test tells a prompt stop from one
        // that sat out the wait.
        ended_by_stop = stop.stop_requested();
        return std::unexpected(std::string("the library check was stopped"));
    }
    // Mutable because check is const, and atomic because the test reads them while check may be
    // running on another thread.
    mutable std::atomic<bool> started = false, ended_by_stop = false;
};

// A file that cannot be opened reads as an empty string, so comparing with m_old or m_new also
// fails when the program file is missing.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class update_task_test : public ::testing::Test {
public:  // the table's rows arrange the fixture
    // Leaves a signed 1.4.0 on the network and 1.3.0 on disk, so a test that arranges nothing else
    // is offered an update.
    void SetUp() override {
        // A fresh folder each time: the table below sets the fixture up again for each row.
        m_made.emplace("halvane-task");
        m_folder = m_made->path();
        std::filesystem::create_directory(m_folder / "data");
        std::ofstream(m_folder / "halvane", std::ios::binary) << m_old;
        publish(m_maker.sign(m_package, "version:1.4.0 target:linux-x86_64"));
    }
    void TearDown() override {
        // The task goes before the folder, since it may still be working on files in there.
        m_task.reset();
        m_made.reset();
    }

    // `version` changes the manifest only: the package and its address remain those of 1.4.0. That
    // suffices for tests in which the package is not fetched.
    void publish(const std::string& signature, const std::string& version = "1.4.0") {
        // The values are pasted into the JSON without escaping, which works because neither Base64
        // nor the versions used here contain quotes or backslashes.
        m_network.serve(manifest_url, R"({"version":")" + version + R"(","platforms":{"linux-x86_64":{"url":")" +
                                          package_url + R"(","signature":")" + signature + R"("}}})");
        m_network.serve(package_url, m_package);
    }

    void start(bool install = true, std::shared_ptr<const library_check> libraries = {}) {
        task_settings settings;
        settings.install = install;
        settings.updater = {manifest_url, m_maker.public_key_setting(), "1.3.0", "linux-x86_64", {}};
        settings.service_domain = "halvane.test";
        task_environment env;
        env.executor = &m_host.executor();
        env.show_dialog = [this](shell::dialog_options o, shell::dialog_answer a) {
            m_host.message_dialog(std::move(o), std::move(a));
        };
        env.make_http = [this](std::chrono::seconds) { return std::make_unique<fake_http>(m_network); };
        env.libraries = libraries ? std::move(libraries) : std::make_shared<accept_libraries>();
        env.program = m_folder / "halvane";
        env.restart = [this](trial offered) {
            ++m_restarts;
            m_trials.push_back(std::move(offered));
        };
        env.refused_record = m_folder / "data" / "update-refused";
        env.announced_record = m_folder / "data" / "update-announced";
        env.clock = [this] { return m_host.loop().now() + m_slept; };
        env.log = [this](const std::string& line) {
            std::lock_guard guard(m_log_mutex);
            m_log.push_back(line);
        };
        m_task = std::make_unique<update_task>(std::move(settings), std::move(env));
        m_task->start();
    }

    // Lets the clock run on and waits for the round it starts to end, which
    // is when the next wait has begun.
    void run_round(std::chrono::milliseconds wait) {
        m_host.loop().advance(wait);
        // The task's timer, and the dialog helper's while an update dialog is up.
        ASSERT_TRUE(m_host.loop().run_until(
            [&] { return m_host.loop().timers_waiting() == 1u + (m_host.dialogs_looking() ? 1u : 0u); }));
    }
    std::vector<std::string> log() {
        std::lock_guard guard(m_log_mutex);
        return m_log;
    }
    std::size_t requests() const { return m_network.requests().size(); }
    void answer(std::size_t dialog, int button) { m_host.dialogs.at(dialog).second(button); }

    std::optional<halvane::testing::temp_folder> m_made;
    std::filesystem::path m_folder;
    halvane::testing::fake_host m_host;
    test_signer m_maker;
    fake_network m_network;
    const std::string m_old = tiny_program("1.3.0");
    const std::string m_new = tiny_program("1.4.0");
    const std::string m_package = gzip(m_new);
    std::chrono::milliseconds m_slept{0};
    std::mutex m_log_mutex;
    std::vector<std::string> m_log;
    int m_restarts = 0;
    std::vector<trial> m_trials;
    std::unique_ptr<update_task> m_task;
};

TEST_F(update_task_test, the_first_round_comes_20_seconds_after_start_and_asks_with_the_exact_texts) {
    start();
    m_host.loop().advance(19999ms);
    EXPECT_EQ(requests(), 0u);
    run_round(1ms);
    EXPECT_EQ(m_network.requests(), (std::vector<std::string>{manifest_url, package_url}));
    ASSERT_EQ(m_host.dialogs.size(), 1u);
    const auto& question = m_host.dialogs[0].first;
    EXPECT_EQ(question.parent_label, "");  // the main window
    EXPECT_EQ(question.kind, shell::dialog_kind::info);
    EXPECT_EQ(question.title, "Update ready");
    EXPECT_EQ(question.message,
              "Halvane 1.4.0 is ready. Restart now to update? Anything you're typing in Halvane is saved by the "
              "website, so it's safe to restart.");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Later", "Restart now"}));
    EXPECT_EQ(question.default_button, 0) << "Return, Space and Escape answer \"Later\"";
    EXPECT_EQ(question.focus, shell::dialog_focus::default_button);
    EXPECT_TRUE(question.wait_while_presenting);
    EXPECT_TRUE(m_task->question_open());
    EXPECT_TRUE(log().empty());
}

TEST_F(update_task_test, rounds_by_state) {
    struct row {
        const char* name;
        // Runs after SetUp and before start, so what it publishes replaces the release that SetUp
        // left.
        std::function<void(update_task_test&)> arrange;
        std::size_t requests_in_first_round;
        std::size_t dialogs;
        std::vector<std::string> log;
    };
    test_signer stranger;
    // A bad signature still costs two requests, because it can only be judged against the
    // downloaded package. The other failing or idle rounds end at the manifest.
    const row rows[] = {
        {"already up to date", [](update_task_test& t) { t.publish("unused", "1.3.0"); }, 1, 0, {}},
        {"no network",
         [](update_task_test& t) { t.m_network.fail(manifest_url, "Could not connect: Network is unreachable"); },
         1,
         0,
         {"[update] check failed: Could not connect: Network is unreachable"}},
        {"a bad signature",
         [&](update_task_test& t) { t.publish(stranger.sign(t.m_package, "version:1.4.0 target:linux-x86_64")); },
         2,
         0,
         {"[update] check failed: the update was signed with another key"}},
        {"a newer release", [](update_task_test&) {}, 2, 1, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The framework has already run SetUp once for the test as a whole. Tearing down first
        // gives each row, the first included, a new task and folder; the dialogs, log and requests
        // outlive TearDown and are cleared by hand.
        TearDown();
        m_host.dialogs.clear();
        m_log.clear();
        m_network.clear();
        SetUp();
        r.arrange(*this);
        start();
        run_round(20s);
        EXPECT_EQ(requests(), r.requests_in_first_round);
        EXPECT_EQ(m_host.dialogs.size(), r.dialogs);
        EXPECT_EQ(log(), r.log);
        // Nothing more until six hours after the round.
        m_network.clear();
        // Six hours are 21600 seconds, so this stops one second before the next round is due.
        m_host.loop().advance(21599s);
        EXPECT_EQ(requests(), 0u);
        EXPECT_EQ(slurp(m_folder / "halvane"), m_old);
    }
}

TEST_F(update_task_test, a_question_left_open_skips_the_next_round_entirely) {
    start();
    run_round(20s);
    ASSERT_EQ(m_host.dialogs.size(), 1u);
    // Forgets the recorded requests only. The release stays served, which the last round of this
    // test needs.
    m_network.clear();
    // A skipped round still begins the next wait; without that, run_round would fail here.
    run_round(6h);
    EXPECT_EQ(requests(), 0u) << "no check, no download";
    EXPECT_EQ(m_host.dialogs.size(), 1u) << "no second question";
    // Once answered, the following round runs normally.
    answer(0, 0);
    EXPECT_FALSE(m_task->question_open());
    run_round(6h);
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(m_host.dialogs.size(), 2u);
}

TEST_F(update_task_test, later_drops_the_package_and_the_next_round_downloads_and_asks_again) {
    start();
    run_round(20s);
    answer(0, 0);   // "Later"
    answer(0, -1);  // closing the dialog counts the same; a second answer changes nothing
    // The predicate is never true, so this just runs the loop for its 50 ms, giving an install or
    // restart started by mistake the chance to show.
    m_host.loop().run_until([&] { return false; }, 50ms);
    EXPECT_EQ(slurp(m_folder / "halvane"), m_old);
    EXPECT_EQ(m_restarts, 0);
    m_network.clear();
    // Together with the 1 ms below this makes exactly six hours, so the answer given in between
    // has not moved the next round.
    m_host.loop().advance(6h - 1ms);
    EXPECT_EQ(requests(), 0u);
    run_round(1ms);
    EXPECT_EQ(m_network.requests(), (std::vector<std::string>{manifest_url, package_url}));
    EXPECT_EQ(m_host.dialogs.size(), 2u);
}

// The new program is written beside the old one, which stays in place until
// the new one has started (handover.hpp).
TEST_F(update_task_test, restart_now_writes_the_new_program_beside_the_old_then_restarts) {
    ::chmod((m_folder / "halvane").c_str(), 0750);
    start();
    run_round(20s);
    answer(0, 1);
    ASSERT_TRUE(m_host.loop().run_until([&] { return m_restarts == 1; }));
    EXPECT_EQ(slurp(m_folder / "halvane"), m_old);
    const trial& offered = m_trials.at(0);
    EXPECT_EQ(offered.program, m_folder / "halvane");
    EXPECT_EQ(offered.version, "1.4.0");
    EXPECT_TRUE(is_side_file_of(offered.program, offered.side_file)) << offered.side_file;
    EXPECT_TRUE(offered.side_file.filename().string().starts_with(".halvane.update-")) << offered.side_file;
    EXPECT_EQ(slurp(offered.side_file), m_new);
    struct stat info {};
    ASSERT_EQ(::stat(offered.side_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u) << "the program's mode";
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(m_host.dialogs.size(), 1u);
}

// While the congregation may be looking, nothing of the update comes on
// screen: the round keeps its download and the question waits, and one on
// screen goes away when an output opens and comes back when it closes.
TEST_F(update_task_test, the_question_waits_while_the_program_presents) {
    struct row {
        const char* name;
        std::function<void(update_task_test&)> present, stop_presenting;
    };
    const row rows[] = {
        {"an output is open",
         [](update_task_test& t) { t.m_host.add_window("output-audience", shell::window_role::output); },
         [](update_task_test& t) { t.m_host.destroy_window("output-audience"); }},
        {"the main window is full screen", [](update_task_test& t) { t.m_host.fake("main")->set_fullscreen(true); },
         [](update_task_test& t) { t.m_host.fake("main")->set_fullscreen(false); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        m_host.dialogs.clear();
        m_host.closed_dialogs.clear();
        m_network.clear();
        m_restarts = 0;
        SetUp();
        if (!m_host.fake("main")) m_host.add_window("main", shell::window_role::main);
        r.present(*this);
        start();
        m_host.loop().advance(20s);
        ASSERT_TRUE(m_host.loop().run_until([&] { return m_host.waiting_dialogs() == 1; }));
        EXPECT_TRUE(m_host.dialogs.empty());
        EXPECT_TRUE(m_task->question_open()) << "a waiting question holds back the rounds";
        // A round that finds the question waiting checks nothing.
        m_network.clear();
        m_host.loop().advance(6h);
        m_host.loop().run_until([&] { return false; }, 50ms);
        EXPECT_EQ(requests(), 0u);
        EXPECT_TRUE(m_host.dialogs.empty());

        // Shown within a few seconds of presenting's end, with the same download.
        r.stop_presenting(*this);
        m_host.loop().advance(5s);
        ASSERT_EQ(m_host.dialogs.size(), 1u);
        EXPECT_EQ(m_host.dialogs[0].first.title, "Update ready");
        // Presenting again takes it down unanswered; it comes back after.
        r.present(*this);
        m_host.loop().advance(5s);
        EXPECT_EQ(m_host.closed_dialogs, std::vector<std::size_t>{0});
        EXPECT_TRUE(m_task->question_open());
        r.stop_presenting(*this);
        m_host.loop().advance(5s);
        ASSERT_EQ(m_host.dialogs.size(), 2u);
        answer(0, 1);  // the showing that was taken down is not the user's answer
        m_host.loop().run_until([&] { return false; }, 50ms);
        EXPECT_EQ(m_restarts, 0);
        answer(1, 1);
        ASSERT_TRUE(m_host.loop().run_until([&] { return m_restarts == 1; }));
        EXPECT_EQ(slurp(m_trials.back().side_file), m_new);
        EXPECT_EQ(requests(), 0u) << "no second download";
    }
}

TEST_F(update_task_test, the_notice_of_a_packaged_build_waits_while_the_program_presents) {
    m_host.add_window("main", shell::window_role::main)->set_fullscreen(true);
    start(false);
    m_host.loop().advance(20s);
    ASSERT_TRUE(m_host.loop().run_until([&] { return m_host.waiting_dialogs() == 1; }));
    EXPECT_TRUE(m_host.dialogs.empty());
    m_host.fake("main")->set_fullscreen(false);
    m_host.loop().advance(5s);
    ASSERT_EQ(m_host.dialogs.size(), 1u);
    EXPECT_EQ(m_host.dialogs[0].first.title, "Update available");
}

// The question may have been open for hours: the place is looked at again
// when "Restart now" is chosen, and nothing is written into one that became
// unsafe meanwhile.
TEST_F(update_task_test, restart_now_looks_at_the_install_place_again) {
    start();
    run_round(20s);
    ::chmod(m_folder.c_str(), 0777);
    answer(0, 1);
    ASSERT_TRUE(m_host.loop().run_until([&] { return m_host.dialogs.size() == 2; }));
    EXPECT_EQ(m_host.dialogs[1].first.title, "Update failed");
    EXPECT_EQ(log(), std::vector<std::string>{"[update] install failed: " + m_folder.string() +
                                              " can be written by other users"});
    ::chmod(m_folder.c_str(), 0700);
    EXPECT_EQ(m_restarts, 0);
    EXPECT_EQ(slurp(m_folder / "halvane"), m_old);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"data", "halvane"})) << "nothing written";
}

// After a trial that failed (handover.hpp), the version put back tells the
// user once, and never offers that release again; a later one is offered.
TEST_F(update_task_test, a_version_that_did_not_start_is_told_once_and_not_offered_again) {
    ASSERT_FALSE(write_refused(m_folder / "data" / "update-refused", {"1.4.0", "1.3.0", false}));
    // A side file that a power cut left behind, and a file of another name.
    std::ofstream(m_folder / ".halvane.update-Ab12Cd34Ef") << m_new;
    std::ofstream(m_folder / "notes.txt") << "mine";
    start();
    ASSERT_TRUE(m_host.loop().run_until([&] { return m_host.dialogs.size() == 1; }));
    const auto& told = m_host.dialogs[0].first;
    EXPECT_EQ(told.title, "Update failed");
    EXPECT_EQ(told.message, "Halvane 1.4.0 could not start on this computer, so 1.3.0 was put back.");
    EXPECT_EQ(told.buttons, std::vector<std::string>{"OK"});
    EXPECT_TRUE(told.wait_while_presenting);
    EXPECT_FALSE(std::filesystem::exists(m_folder / ".halvane.update-Ab12Cd34Ef"));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "notes.txt"));
    run_round(20s);
    EXPECT_EQ(m_network.requests(), std::vector<std::string>{manifest_url}) << "no download";
    EXPECT_EQ(m_host.dialogs.size(), 1u) << "no question";
    EXPECT_TRUE(log().empty());

    // Started again with that release still on offer: no message, no question.
    m_task.reset();
    start();
    run_round(20s);
    EXPECT_EQ(m_host.dialogs.size(), 1u);
    // A later release is offered as usual.
    publish(m_maker.sign(m_package, "version:1.5.0 target:linux-x86_64"), "1.5.0");
    run_round(6h);
    ASSERT_EQ(m_host.dialogs.size(), 2u);
    EXPECT_EQ(m_host.dialogs[1].first.title, "Update ready");
}

TEST_F(update_task_test, a_failed_install_logs_and_warns_and_the_program_carries_on) {
    start();
    run_round(20s);
    std::filesystem::remove(m_folder / "halvane");  // the program file has gone away
    answer(0, 1);
    ASSERT_TRUE(m_host.loop().run_until([&] { return m_host.dialogs.size() == 2; }));
    EXPECT_EQ(log(), std::vector<std::string>{"[update] install failed: " + (m_folder / "halvane").string() +
                                              ": No such file or directory"});
    const auto& failed = m_host.dialogs[1].first;
    EXPECT_EQ(failed.parent_label, "");  // the main window
    EXPECT_EQ(failed.kind, shell::dialog_kind::warning);
    EXPECT_EQ(failed.title, "Update failed");
    EXPECT_EQ(failed.message,
              "The update couldn't be installed. Please download Halvane again from halvane.test/download.");
    EXPECT_EQ(failed.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(m_restarts, 0);
    answer(1, 0);
    // The rounds go on.
    run_round(6h);
    EXPECT_EQ(m_host.dialogs.size(), 3u);
}

TEST_F(update_task_test, stopping_during_an_install_ends_its_library_check) {
    // The test keeps its own share of the check, so that it can read the flags whatever the task
    // does with its copy.
    auto libraries = std::make_shared<waiting_libraries>();
    start(true, libraries);
    run_round(20s);
    answer(0, 1);
    // Stopping before the check has begun would not show that a running one is broken off.
    ASSERT_TRUE(m_host.loop().run_until([&] { return libraries->started.load(); }));
    m_task->stop();
    // Read straight after stop() with no further waiting, so stop() has to return only once the
    // check has ended.
    EXPECT_TRUE(libraries->ended_by_stop) << "stop waited until the check gave up by itself";
    EXPECT_EQ(slurp(m_folder / "halvane"), m_old);
    EXPECT_EQ(m_restarts, 0);
    EXPECT_TRUE(log().empty()) << "an install that the program's end broke off is no failure to report";
}

TEST_F(update_task_test, a_copy_that_cannot_replace_itself_safely_only_tells_and_downloads_nothing) {
    // Anyone in the group could swap the program file under the update.
    ::chmod(m_folder.c_str(), 0770);
    start();
    run_round(20s);
    EXPECT_EQ(m_network.requests(), std::vector<std::string>{manifest_url}) << "the manifest only";
    ASSERT_EQ(m_host.dialogs.size(), 1u);
    EXPECT_EQ(m_host.dialogs[0].first.title, "Update available");
    EXPECT_EQ(m_host.dialogs[0].first.message, "Halvane 1.4.0 is available. Download it from halvane.test/download.");
    EXPECT_FALSE(m_task->question_open());
    const std::vector<std::string> told = {
        "[update] this copy cannot replace itself, so it only tells about new versions: " + m_folder.string() +
        " can be written by other users"};
    EXPECT_EQ(log(), told);
    // Told once: neither the notice nor the reason come again.
    run_round(6h);
    EXPECT_EQ(m_host.dialogs.size(), 1u);
    EXPECT_EQ(log(), told);
    EXPECT_EQ(slurp(m_folder / "halvane"), m_old);

    // Once the folder is the user's alone, the next round downloads and asks.
    ::chmod(m_folder.c_str(), 0700);
    m_network.clear();
    run_round(6h);
    EXPECT_EQ(m_network.requests(), (std::vector<std::string>{manifest_url, package_url}));
    ASSERT_EQ(m_host.dialogs.size(), 2u);
    // 1.4.0 has already been announced by the notice, but that holds back only further notices,
    // not the question.
    EXPECT_EQ(m_host.dialogs[1].first.title, "Update ready");
}

TEST_F(update_task_test, the_six_hour_wait_counts_time_spent_asleep) {
    // With nothing newer on offer, a round is a single request and leaves no question open that
    // would make the next one skip.
    publish("unused", "1.3.0");
    start();
    run_round(20s);
    m_network.clear();
    // An hour awake, then five hours and a bit asleep: the executor's timers
    // stood still meanwhile, but the next round comes within a minute of waking.
    m_host.loop().advance(1h);
    // The clock now stands 6 h 1 s after the round while the loop has moved only one hour. A
    // single six-hour timer would still have five hours to run.
    m_slept = 5h + 1s;
    EXPECT_EQ(requests(), 0u);
    run_round(60s);
    EXPECT_EQ(requests(), 1u);
}

TEST_F(update_task_test, stopping_drops_an_open_question_and_late_answers) {
    start();
    run_round(20s);
    m_task->stop();
    // The host still holds the dialog's callback after the stop, so a late "Restart now" has to be
    // harmless.
    answer(0, 1);
    m_host.loop().run_until([&] { return false; }, 50ms);
    EXPECT_EQ(m_restarts, 0);
    EXPECT_EQ(slurp(m_folder / "halvane"), m_old);
    // No timer is left, so no further round can start.
    EXPECT_EQ(m_host.loop().timers_waiting(), 0u);
}

TEST_F(update_task_test, a_packaged_build_tells_once_about_each_newer_version_and_never_downloads) {
    start(false);
    run_round(20s);
    EXPECT_EQ(m_network.requests(), std::vector<std::string>{manifest_url}) << "the manifest only";
    ASSERT_EQ(m_host.dialogs.size(), 1u);
    const auto& notice = m_host.dialogs[0].first;
    EXPECT_EQ(notice.parent_label, "");  // the main window
    EXPECT_EQ(notice.kind, shell::dialog_kind::info);
    EXPECT_EQ(notice.title, "Update available");
    EXPECT_EQ(notice.message, "Halvane 1.4.0 is available. Download it from halvane.test/download.");
    EXPECT_EQ(notice.buttons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(m_task->question_open()) << "a notice does not hold back the rounds";

    // The same version again, in this run and after a restart: no second notice.
    run_round(6h);
    EXPECT_EQ(m_host.dialogs.size(), 1u);
    m_task.reset();
    start(false);
    run_round(20s);
    EXPECT_EQ(m_host.dialogs.size(), 1u);
    // A newer one is told about.
    publish(m_maker.sign(m_package, "version:1.5.0 target:linux-x86_64"), "1.5.0");
    run_round(6h);
    ASSERT_EQ(m_host.dialogs.size(), 2u);
    EXPECT_EQ(m_host.dialogs[1].first.message, "Halvane 1.5.0 is available. Download it from halvane.test/download.");
    EXPECT_TRUE(log().empty());
    for (const auto& url : m_network.requests()) EXPECT_EQ(url, manifest_url);
    EXPECT_EQ(slurp(m_folder / "halvane"), m_old);
    EXPECT_EQ(m_restarts, 0);
}

TEST_F(update_task_test, a_packaged_build_that_cannot_remember_still_tells_once_per_run) {
    std::filesystem::remove_all(m_folder / "data");  // nowhere to keep the record
    start(false);
    run_round(20s);
    ASSERT_EQ(m_host.dialogs.size(), 1u);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0], "[update] cannot remember the announced version: No such file or directory");
    run_round(6h);
    // With no record on disk, the running task itself has to remember what it has told.
    EXPECT_EQ(m_host.dialogs.size(), 1u);
}

}  // namespace
}  // namespace halvane::update

#include "app_fixture.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/startup.hpp"
#include "hang_report.hpp"
#include "test_paths.hpp"

namespace halvane::testing {

std::string test_pages_folder() { return paths::test_pages; }

std::string command_output(const std::string& command, std::chrono::milliseconds deadline) {
    // The command runs in a process group of its own, so that everything it
    // started can be ended with it when it takes too long: an X client that
    // waits on a stuck server would otherwise hold the test until ctest ends
    // it, with nothing said about where.
    int pipe_ends[2];
    // Close-on-exec keeps the original pipe ends out of the shell; only the copy made on its
    // standard output survives. The parent then closes its own write end, since the read loop sees
    // the end of output only once no process holds one.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group whose id is its own pid, which is why the
    // kill below can address the whole group as -child.
    posix_spawnattr_setpgroup(&attributes, 0);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_ends[1]);
    std::string out;
    if (spawned == 0) {
        const auto ends = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(ends - std::chrono::steady_clock::now());
            pollfd readable{pipe_ends[0], POLLIN, 0};
            // The remaining time is tested before poll, because poll takes a negative time-out as
            // "wait for ever". Less than a whole millisecond left is cut to 0 and counts as
            // expired.
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) == 0) {
                std::fprintf(stderr, "command_output: still running after %lld ms, ended: %s\n",
                             static_cast<long long>(deadline.count()), command.c_str());
                ::kill(-child, SIGKILL);
                break;
            }
            char buffer[512];
            const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
            // An interrupted read has delivered nothing and is tried again with the time that
            // remains; end of file or another error ends the loop, keeping what was read so far.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        int status = 0;
        // Reaps the shell after a normal end and after a kill alike, so no zombie stays behind.
        // Its exit status is not passed on: a failed command shows only through what it printed.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(pipe_ends[0]);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string x_transient_for(const std::string& x_id) {
    const std::string line = command_output("xprop -id " + x_id + " WM_TRANSIENT_FOR 2>/dev/null");
    const auto at = line.find("# 0x");
    // With no such property xprop prints no id, and the answer is empty.
    if (at == std::string::npos) return {};
    // Skipping two characters drops "# " and leaves "0x", which stoul accepts in base 16. For
    // example, "# 0x1a00003" gives "27262979".
    return std::to_string(std::stoul(line.substr(at + 2), nullptr, 16));
}

void app_fixture::SetUp() {
    // ctest ends an integration test after 120 s (tests/support/CMakeLists.txt);
    // before that, a test that hangs prints where each of its threads stands.
    report_a_hang_after(100s);
    // Each test runs in a process of its own, so the home folders can be set
    // before GLib first reads them.
    m_home = m_home_folder.emplace("halvane-test").path();
    for (const char* sub : {"data", "config", "cache", "Downloads"}) std::filesystem::create_directories(m_home / sub);
    setenv("HOME", m_home.c_str(), 1);
    setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_home / "cache").c_str(), 1);
    // The folder is read here, so a test that serves other pages has to set m_pages_folder before
    // SetUp runs, for instance in its constructor.
    m_stand_in = std::make_unique<stand_in>(m_pages_folder);
}

// Both pointers are null afterwards, so a second call, such as the one from TearDown, does
// nothing, and start_program builds a new host. The recorded lists are not cleared: after a
// restart they still hold the entries of the earlier run.
void app_fixture::stop_program() {
    if (m_program) m_program->stop();
    m_program.reset();
    m_session.reset();
}

void app_fixture::TearDown() {
    stop_program();
    m_stand_in.reset();
    m_home_folder.reset();
}

void app_fixture::start_host() {
    auto options = app::application_options();
    shell::test_hooks hooks;
    hooks.proxy_url = m_stand_in->proxy_url();
    hooks.accept_any_certificate = true;
    hooks.non_unique = true;
    hooks.system_opener = [this](const std::string& url) {
        std::lock_guard lock(m_opened_lock);
        m_opened.push_back(url);
    };
    hooks.context_menu_seen = [this](const std::string& label, const std::vector<shell::context_menu_entry>& items) {
        std::lock_guard lock(m_opened_lock);
        m_context_menus.push_back({label, items});
    };
    // Each of these hooks keeps what it is told, in order, for the test to read.
    const auto kept_in = [this](auto& list) {
        // The list is captured by reference and is a member of the fixture, so the hook stays
        // valid after kept_in has returned, for as long as the fixture lives.
        return [this, &list](const auto& told) {
            std::lock_guard lock(m_opened_lock);
            list.push_back(told);
        };
    };
    hooks.dialog_shown = kept_in(m_dialogs);
    hooks.location_bar_shown = kept_in(m_bars);
    hooks.status_bars_shown = kept_in(m_status_bars);
    hooks.find_bar_shown = kept_in(m_find_bars);
    hooks.names_given = kept_in(m_names);
    hooks.notice_shown = [this](const std::string& label, const std::string& text) {
        std::lock_guard lock(m_opened_lock);
        m_notices.emplace_back(label, text);
    };
    hooks.printing_dialog_shown = kept_in(m_printing_dialogs);
    // The adjusters run after the defaults are set, so a test can override any of them. One that
    // replaces a recording hook leaves the matching list without new entries.
    if (m_adjust_host) m_adjust_host(options);
    if (m_adjust_hooks) m_adjust_hooks(hooks);
    auto session = shell::start_host_session(std::move(options), std::move(hooks));
    // A failed ASSERT leaves only this function, with m_session still unset; callers have to check
    // for it, as start_program does.
    ASSERT_TRUE(session) << session.error();
    m_session = std::move(*session);
}

void app_fixture::start_program() {
    // A session that a test has already built with start_host is kept, which lets it work on the
    // host before the services start.
    if (!m_session) {
        ASSERT_NO_FATAL_FAILURE(start_host());
    }
    auto started = app::start(host(), {}, m_page_timings);
    ASSERT_TRUE(started) << started.error();
    m_program = std::move(*started);
    ASSERT_NE(main_window(), nullptr);
}

bool app_fixture::wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return shell::iterate_until(done, timeout);
}

shell::window::evaluation app_fixture::try_eval(shell::window* window, const std::string& body,
                                                std::chrono::milliseconds timeout) {
    if (!window) return std::unexpected(std::string("no window"));
    // Shared with the callback, because a script may answer after the time-out, when this call's
    // locals are gone. The optional tells "no answer yet" from an answer that is itself an error.
    auto result = std::make_shared<std::optional<shell::window::evaluation>>();
    window->evaluate(body, [result](shell::window::evaluation value) { *result = std::move(value); });
    if (!wait_for([&] { return result->has_value(); }, timeout))
        return std::unexpected(std::string("the script did not finish in time"));
    return **result;
}

// A failure is recorded with EXPECT, so the test carries on and receives JSON null.
nlohmann::json app_fixture::eval(shell::window* window, const std::string& body, std::chrono::milliseconds timeout) {
    auto result = try_eval(window, body, timeout);
    EXPECT_TRUE(result) << "script failed: " << result.error() << "\n" << body;
    if (!result) return nullptr;
    // With exceptions turned off, text that is not JSON yields a discarded value instead of a
    // throw.
    return nlohmann::json::parse(*result, nullptr, false);
}

bool app_fixture::wait_for_url(shell::window* window, const std::function<bool(const std::string&)>& test,
                               std::chrono::milliseconds timeout) {
    // The pointer is kept for the whole wait, so the window must not be destroyed meanwhile. A
    // null window never passes and uses up the time-out.
    return wait_for([&] { return window && test(window->url()); }, timeout);
}

bool app_fixture::wait_for_load(const std::string& label, std::chrono::milliseconds timeout) {
    return wait_for(
        [&] {
            // Looked up afresh on each pass, so the wait may begin before the window exists and
            // follows the label if another window takes it over.
            auto* w = host().find_window(label);
            if (!w) return false;
            // This is a wait within the outer wait, hence its own short limit: a page that does
            // not answer costs one pass, counts as not loaded and is asked again.
            auto state = try_eval(w, "return document.readyState", 2s);
            // Results arrive as JSON text, so the string carries its quotation marks.
            return state && *state == "\"complete\"";
        },
        timeout);
}

// Returns a copy, as the other accessors do, so the caller can go through it without the lock
// while hooks go on appending.
std::vector<std::string> app_fixture::opened_with_system() {
    std::lock_guard lock(m_opened_lock);
    return m_opened;
}

std::vector<shell::test_hooks::shown_dialog> app_fixture::dialogs() {
    std::lock_guard lock(m_opened_lock);
    return m_dialogs;
}

// The last of the records told for the window with this label.
template <class Record>
std::optional<Record> app_fixture::last_for(const std::vector<Record>& records, const std::string& label) {
    // The mutex is not recursive, so callers must not hold it; they pass the list by reference and
    // it is first read here, under the lock.
    std::lock_guard lock(m_opened_lock);
    // Searches from the newest record back. With records for "main", "other" and "main" again,
    // asking for "main" gives the third.
    for (auto record = records.rbegin(); record != records.rend(); ++record)
        if (record->label == label) return *record;
    return std::nullopt;
}

std::optional<shell::test_hooks::shown_bar> app_fixture::location_bar(const std::string& label) {
    return last_for(m_bars, label);
}

std::optional<shell::test_hooks::shown_status_bars> app_fixture::status_bars(const std::string& label) {
    return last_for(m_status_bars, label);
}

std::optional<shell::test_hooks::shown_find_bar> app_fixture::find_bar(const std::string& label) {
    return last_for(m_find_bars, label);
}

std::optional<shell::test_hooks::given_names> app_fixture::given_names(const std::string& label) {
    return last_for(m_names, label);
}

std::vector<shell::test_hooks::shown_printing_dialog> app_fixture::printing_dialogs() {
    std::lock_guard lock(m_opened_lock);
    return m_printing_dialogs;
}

std::vector<std::string> app_fixture::notices(const std::string& label) {
    std::lock_guard lock(m_opened_lock);
    std::vector<std::string> texts;
    // Notices of all windows share one list; filtering it keeps their order, and a repeated text
    // appears as often as it was told.
    for (const auto& [window, text] : m_notices)
        if (window == label) texts.push_back(text);
    return texts;
}

std::vector<app_fixture::context_menu_record> app_fixture::context_menus() {
    std::lock_guard lock(m_opened_lock);
    return m_context_menus;
}

}  // namespace halvane::testing

// The bridge as an attacker meets it: documents that borrow a window's
// address while it loads, oversize and deeply nested calls, and the modes of
// the files that the program keeps.
#include <sys/stat.h>

#include <map>

#include "app/argument_decoders.hpp"
#include "app/command_table.hpp"
#include "bridge_fixture.hpp"
#include "config.hpp"

namespace halvane::testing {
namespace {

using json = nlohmann::json;

class bridge_security_test : public bridge_fixture {
protected:
    // Every file of the offline folder with its content.
    std::map<std::string, std::string> offline_files() {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(offline_dir(), ec))
            out[entry.path().filename().string()] = file_text(entry.path());
        return out;
    }
};

mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

TEST_F(bridge_security_test, a_document_of_an_opaque_origin_cannot_borrow_the_local_page_while_it_loads) {
    start_on_offline_start_page();
    shell::window* main = main_window();
    ASSERT_TRUE(
        invoke(main, "offline_save_pass", {{"pass", usable_pass()}, {"snapshot", {{"people", json::array()}}}}));
    ASSERT_TRUE(invoke(main, "offline_add", {{"entry", checkin_entry("kept")}}));
    const auto files_before = offline_files();
    ASSERT_TRUE(files_before.contains("queue.json"));

    // A page that may call nothing has its sandboxed frame put a blob of an
    // opaque origin into the main window; that document calls, sends the
    // window to the offline page and calls on while the load is under way.
    set_service_reachable(true);
    open(main, https_page("other.example", "bridge_opaque.html"));
    eval(main, "document.querySelector('iframe').contentWindow.postMessage('go', '*'); return true");
    ASSERT_TRUE(wait_for(
        [&] {
            auto phase = try_eval(main, "return location.protocol + (window.__phase || '')", 2s);
            return phase && *phase == "\"blob:done\"";
        },
        20s))
        << main_window()->url();

    const auto results = eval(main, "return window.__results");
    ASSERT_TRUE(results.is_array());
    EXPECT_GT(results.size(), 10u) << "the document kept calling";
    for (const auto& result : results) EXPECT_EQ(result.value("error", ""), app::refusal_text) << result;
    EXPECT_TRUE(main_window()->url().starts_with("blob:")) << main_window()->url();
    EXPECT_EQ(offline_files(), files_before);
    EXPECT_FALSE(std::filesystem::exists(app_data_dir() / "install.json"));
}

TEST_F(bridge_security_test, a_page_that_starts_a_download_keeps_its_bridge) {
    start_on_offline_start_page();
    set_service_reachable(true);
    shell::window* main = main_window();
    open(main, https_page("app.halvane.test"));
    ASSERT_TRUE(invoke(main, "offline_status"));

    // The link's load becomes a download and never commits: the page stays,
    // and so does its right to call.
    eval(main, "location.href = '/download/people.csv'; return true");
    const auto saved = m_home / "Downloads" / "people.csv";
    ASSERT_TRUE(wait_for([&] { return file_text(saved) == "content of people.csv"; }));
    EXPECT_EQ(main_window()->url(), https_page("app.halvane.test"));
    const auto status = invoke(main, "offline_status");
    EXPECT_TRUE(status) << status.error();
}

TEST_F(bridge_security_test, oversize_and_deeply_nested_calls_are_refused_while_the_window_keeps_painting) {
    start_on_offline_start_page();
    shell::window* main = main_window();  // the start page may call every command
    eval(main,
         "window.__frames = 0;"
         "const tick = () => { window.__frames++; requestAnimationFrame(tick); };"
         "requestAnimationFrame(tick); return true");
    const auto frames = [&] { return eval(main, "return window.__frames").get<int>(); };

    // Straight to the relay, past invoke: a request event made by the page.
    eval(main,
         "window.__answers = [];"
         "document.addEventListener('halvane-ipc-response', (e) => window.__answers.push(JSON.parse(e.detail)));"
         "const args = JSON.stringify({ a: 'x'.repeat(40 * 1024 * 1024) });"
         "document.dispatchEvent(new CustomEvent('halvane-ipc-request',"
         "  { detail: '900001\\n\"offline_status\"\\n' + args }));"
         "return true");
    ASSERT_TRUE(wait_for([&] { return eval(main, "return window.__answers.length") == 1; }));
    EXPECT_EQ(eval(main, "return window.__answers[0]"),
              (json{{"id", 900001}, {"ok", false}, {"error", shell::message_too_large_text}}));

    // Through invoke as the web app would make them.
    EXPECT_EQ(eval(main,
                   "try { await window.__HALVANE_IPC__.invoke('offline_status', { a: 'x'.repeat(33 * 1024 * 1024) });"
                   "      return null; } catch (e) { return String(e); }"),
              shell::message_too_large_text);
    EXPECT_EQ(eval(main,
                   "let v = 0; for (let i = 0; i < 600; i++) v = [v];"
                   "try { await window.__HALVANE_IPC__.invoke('offline_status', { a: v }); return null; }"
                   "catch (e) { return String(e); }"),
              app::arguments_too_deep_text);
    const auto deepest = eval(main,
                              "let v = 0; for (let i = 0; i < 100000; i++) v = [v];"
                              "try { await window.__HALVANE_IPC__.invoke('offline_status', { a: v }); return null; }"
                              "catch (e) { return String(e); }");
    ASSERT_TRUE(deepest.is_string());
    // Where the page's own JSON.stringify gives up first, its rejection is the answer.
    const std::string sentence = deepest.get<std::string>();
    EXPECT_TRUE(sentence == app::arguments_too_deep_text ||
                sentence.starts_with("The command's arguments cannot be sent:"))
        << sentence;

    const int painted = frames();
    EXPECT_TRUE(wait_for([&] { return frames() > painted + 3; })) << "the window stopped painting";

    // A real snapshot of 20 000 people, about 2 MB, still goes through.
    const auto saved = eval(main,
                            "const people = [];"
                            "for (let i = 0; i < 20000; i++) people.push({ id: 'p' + i, first_name: 'Firstname' + i,"
                            "  last_name: 'Lastname' + i, phone_digits: '555' + i, member_no: String(i) });"
                            "const status = await window.__HALVANE_IPC__.invoke('offline_save_pass',"
                            "  { pass: " +
                                usable_pass().dump() +
                                ", snapshot: { people: people } });"
                                "return status.usable");
    EXPECT_EQ(saved, true);
    EXPECT_GT(std::filesystem::file_size(offline_dir() / "snapshot.json"), 2'000'000u);
}

TEST_F(bridge_security_test, what_the_program_keeps_is_the_users_alone) {
    const mode_t former = ::umask(022);
    start_on_offline_start_page();
    shell::window* main = main_window();
    ASSERT_TRUE(
        invoke(main, "offline_save_pass", {{"pass", usable_pass()}, {"snapshot", {{"people", json::array()}}}}));
    ASSERT_TRUE(invoke(main, "offline_add", {{"entry", checkin_entry("one")}}));
    ASSERT_TRUE(invoke(main, "desktop_install_info"));
    set_service_reachable(true);
    open(main, https_page("app.halvane.test"));
    eval(main, "location.href = '/download/people.csv'; return true");
    const auto download = m_home / "Downloads" / "people.csv";
    ASSERT_TRUE(wait_for([&] { return file_text(download) == "content of people.csv"; }));
    const auto data = app_data_dir();
    stop_program();  // the program ends and writes the window-state file
    ::umask(former);

    const auto cache = m_home / "cache" / std::string(config::app_id);
    for (const auto& folder : {data, data / "offline", cache}) EXPECT_EQ(mode_of(folder), 0700u) << folder;
    for (const auto& file :
         {data / "offline" / "pass.json", data / "offline" / "snapshot.json", data / "offline" / "queue.json",
          data / "offline" / "clock.json", data / "install.json", data / "window-state.json"})
        EXPECT_EQ(mode_of(file), 0600u) << file;
    // Downloads are the user's own files and keep the usual modes.
    EXPECT_EQ(mode_of(download), 0644u);
}

TEST_F(bridge_security_test, folders_left_open_by_an_earlier_version_are_tightened) {
    const auto data = m_home / "data" / std::string(config::app_id);
    const auto cache = m_home / "cache" / std::string(config::app_id);
    for (const auto& folder : {data, data / "offline", cache}) {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
    }
    ASSERT_NO_FATAL_FAILURE(start_host());
    for (const auto& folder : {data, data / "offline", cache}) EXPECT_EQ(mode_of(folder), 0700u) << folder;
}

// A frame of another site that answers 401 gets no sign-in dialog over the
// web app, whose realm text would be the frame's; the web app's own does.
TEST_F(bridge_security_test, only_the_pages_own_server_may_ask_for_a_password_in_the_main_window) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page("app.halvane.test")));
    // Whether the frame's load ends by itself, or waits for an answer in a dialog.
    const auto frame_load = [&](const std::string& address) {
        return eval(main_window(), "const frame = document.createElement('iframe');"
                                   "const loaded = new Promise((done) => { frame.onload = () => done('loaded'); });"
                                   "frame.src = " + nlohmann::json(address).dump() + ";"
                                   "document.body.append(frame);"
                                   "return await Promise.race([loaded,"
                                   "  new Promise((done) => setTimeout(() => done('waiting'), 3000))])");
    };
    EXPECT_EQ(frame_load("https://evil.example/auth/frame"), "loaded");
    EXPECT_EQ(frame_load("https://app.halvane.test/auth/frame"), "waiting");
}

}  // namespace
}  // namespace halvane::testing

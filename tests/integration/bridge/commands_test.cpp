// The commands as the pages use them: the hosted web app looking after the
// offline pass and the queue, the hand-over to the offline page, and calls
// that are turned away before anything runs.
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/command_registry.hpp"
#include "app/command_table.hpp"
#include "app/local_pages.hpp"
#include "bridge_fixture.hpp"
#include "held_offline_lock.hpp"
#include "offline/commands.hpp"
#include "offline/offline_lock.hpp"

namespace halvane::testing {
namespace {

using nlohmann::json;

class bridge_commands_test : public bridge_fixture {};

TEST_F(bridge_commands_test, the_hosted_web_app_keeps_the_pass_and_sends_on_the_queue) {
    start_on_offline_start_page();
    set_service_reachable(true);
    shell::window* page = main_window();
    open(page, https_page("app.halvane.test"));

    const json snapshot = {{"generated_at", "2026-12-01T08:00:00Z"}, {"people", {{{"id", "m-1"}}}}};
    auto saved = invoke(page, "offline_save_pass", {{"pass", usable_pass()}, {"snapshot", snapshot}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ((*saved)["usable"], true);
    EXPECT_EQ((*saved)["business_id"], "church-7");
    EXPECT_EQ((*saved)["snapshot_at"], "2026-12-01T08:00:00Z");
    EXPECT_EQ(json::parse(file_text(offline_dir() / "pass.json")), usable_pass());

    // The offline check-in page queues three people while the service is away.
    for (const char* id : {"e1", "e2", "e3"}) ASSERT_TRUE(offline::offline_add(app_data_dir(), checkin_entry(id)));

    auto status = invoke(page, "offline_status");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ((*status)["queue_count"], 3);

    auto queue = invoke(page, "offline_queue");
    ASSERT_TRUE(queue) << queue.error();
    ASSERT_EQ(queue->size(), 3u);
    EXPECT_EQ((*queue)[0]["id"], "e1");
    EXPECT_EQ((*queue)[0]["pass"], usable_pass());

    auto removed = invoke(page, "offline_remove", {{"ids", {"e1", "e3", "never-queued"}}});
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(*removed, (json{{"queue_count", 1}}));
    queue = invoke(page, "offline_queue");
    ASSERT_TRUE(queue) << queue.error();
    ASSERT_EQ(queue->size(), 1u);
    EXPECT_EQ((*queue)[0]["id"], "e2");

    // The commands meant for the embedded pages alone never run for it.
    const auto queue_before = file_text(offline_dir() / "queue.json");
    EXPECT_EQ(invoke(page, "desktop_install_info"), std::unexpected(std::string(app::refusal_text)));
    EXPECT_EQ(invoke(page, "offline_add", {{"entry", checkin_entry("e4")}}),
              std::unexpected(std::string(app::refusal_text)));
    EXPECT_EQ(invoke(page, "offline_snapshot"), std::unexpected(std::string(app::refusal_text)));
    EXPECT_FALSE(std::filesystem::exists(app_data_dir() / "install.json"));
    EXPECT_EQ(file_text(offline_dir() / "queue.json"), queue_before);

    // Withdrawing the pass keeps what is still waiting.
    auto cleared = invoke(page, "offline_clear_pass");
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ((*cleared)["has_pass"], false);
    EXPECT_EQ((*cleared)["queue_count"], 1);
    EXPECT_FALSE(std::filesystem::exists(offline_dir() / "pass.json"));
    EXPECT_FALSE(std::filesystem::exists(offline_dir() / "snapshot.json"));
}

TEST_F(bridge_commands_test, offline_open_hands_the_main_window_to_the_offline_page) {
    start_on_offline_start_page();
    set_service_reachable(true);
    shell::window* main = main_window();
    open(main, https_page("app.halvane.test"));

    // The page is replaced before it could hear the answer.
    start_invoke(main, "offline_open");
    EXPECT_TRUE(wait_for_url(main, [](const std::string& u) { return u == app::offline_page_url; }));

    // No page is left to call it once the main window is gone, so the call
    // goes to the program's command handler the way the bridge makes it.
    main->close();
    ASSERT_TRUE(wait_for([&] { return main_window() == nullptr; }));
    app::command_table table(host(), host().app_data_dir());
    std::optional<shell::command_reply> reply;
    table.handle(
        shell::command_call{"offline_open", "{}", "main", std::string(app::offline_page_url), "halvane://localhost"},
        [&](shell::command_reply answer) { reply = std::move(answer); });
    ASSERT_TRUE(wait_for([&] { return reply.has_value(); }));
    EXPECT_EQ(*reply, std::unexpected(std::string(app::no_main_window_text)));
}

TEST_F(bridge_commands_test, a_call_that_is_turned_away_never_has_its_arguments_read) {
    start_host();
    app::command_table table(host(), host().app_data_dir());
    const std::string start_page(app::start_page_url), local = "halvane://localhost";
    const std::string web_app = "https://app.halvane.test/people", service = "https://app.halvane.test";
    struct row {
        const char* name;
        shell::command_call call;
        bool admitted;
    };
    const row rows[] = {
        {"a name that is no command", {"no_such_command", {}, "main", start_page, local}, false},
        {"a command the web app may not call", {"desktop_install_info", {}, "main", web_app, service}, false},
        {"a popup window", {"offline_status", {}, "popup-0", web_app, service}, false},
        {"an outside site in the main window",
         {"offline_status", {}, "main", "https://other.example/", "https://other.example"},
         false},
        {"the web app asking for its status", {"offline_status", {}, "main", web_app, service}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        int reads = 0;
        shell::command_call call = r.call;
        // The bridge's arguments are read out of the page's message like this,
        // on the main thread while the call is handed over.
        call.args = shell::command_arguments::read_when_asked([&reads] {
            ++reads;
            return std::expected<std::string, std::string>(R"({"padding":"as large as a page likes"})");
        });
        std::mutex lock;
        std::optional<shell::command_reply> reply;
        table.handle(call, [&](shell::command_reply answer) {
            std::lock_guard guard(lock);
            reply = std::move(answer);
        });
        ASSERT_TRUE(wait_for([&] {
            std::lock_guard guard(lock);
            return reply.has_value();
        }));
        EXPECT_EQ(reads, r.admitted ? 1 : 0);
        if (r.admitted)
            EXPECT_TRUE(*reply) << reply->error();
        else
            EXPECT_EQ(*reply, std::unexpected(std::string(app::refusal_text)));
    }
}

struct malformed_call {
    const char* name;
    const char* command;
    json args;
    std::string error;
};

TEST_F(bridge_commands_test, malformed_calls_are_refused_before_the_offline_lock_and_write_nothing) {
    start_host();
    ASSERT_TRUE(offline::offline_save_pass(app_data_dir(), usable_pass(), json{{"generated_at", "2026-12-01"}}));
    ASSERT_TRUE(offline::offline_add(app_data_dir(), checkin_entry("keep-me")));
    const auto queue_before = file_text(offline_dir() / "queue.json");
    const auto queue_written = std::filesystem::last_write_time(offline_dir() / "queue.json");
    const auto pass_before = file_text(offline_dir() / "pass.json");
    start_on_offline_start_page();
    shell::window* page = main_window();  // the start page may call every command

    const std::string ids_text = "The argument `ids` must be an array of strings.";
    const std::vector<malformed_call> cases = {
        {"name_in_another_case", "Offline_status", json::object(), std::string(app::refusal_text)},
        {"ids_as_a_single_string", "offline_remove", {{"ids", "keep-me"}}, ids_text},
        {"ids_with_a_number", "offline_remove", {{"ids", {"keep-me", 7}}}, ids_text},
        {"ids_null", "offline_remove", {{"ids", nullptr}}, ids_text},
        {"ids_missing", "offline_remove", {{"IDS", {"keep-me"}}}, "Missing argument `ids`."},
        {"snapshot_missing", "offline_save_pass", {{"pass", run_out_pass()}}, "Missing argument `snapshot`."},
        {"pass_missing", "offline_save_pass", {{"snapshot", nullptr}}, "Missing argument `pass`."},
        {"entry_missing", "offline_add", {{"Entry", checkin_entry("new")}}, "Missing argument `entry`."},
    };

    // With the offline lock held elsewhere, a well-formed call waits for it
    // off the main thread, while every malformed one is answered at once.
    held_offline_lock lock;
    start_invoke(page, "offline_status", {{"unknown_key", "is ignored"}});
    for (const auto& call : cases) {
        SCOPED_TRACE(call.name);
        EXPECT_EQ(invoke(page, call.command, call.args), std::unexpected(call.error));
    }
    EXPECT_EQ(invoke_outcome(page), nullptr);  // still waiting for the lock
    lock.release();
    ASSERT_TRUE(wait_for([&] { return invoke_outcome(page).is_object(); }));
    EXPECT_EQ(invoke_outcome(page)["value"]["queue_count"], 1);

    EXPECT_EQ(file_text(offline_dir() / "queue.json"), queue_before);
    EXPECT_EQ(std::filesystem::last_write_time(offline_dir() / "queue.json"), queue_written);
    EXPECT_EQ(file_text(offline_dir() / "pass.json"), pass_before);

    // Arguments of any type reach the command, which judges them itself.
    EXPECT_EQ(invoke(page, "offline_add", {{"entry", "not an entry"}}),
              std::unexpected(std::string("The entry has no id.")));
}

TEST_F(bridge_commands_test, file_commands_waiting_for_the_worker_are_bounded) {
    start_on_offline_start_page();
    shell::window* page = main_window();
    // The start page's own status call has been answered once ours has.
    ASSERT_TRUE(invoke(page, "offline_status"));

    // One call holds the worker on the lock, the queue fills up behind it,
    // and the calls beyond the bound are turned away at once. The flood
    // starts only once the first call is provably waiting for the lock, so
    // that it takes no place in the queue.
    held_offline_lock lock;
    const int calls = static_cast<int>(app::max_waiting_file_commands) + 20;
    eval(page,
         "window.__flood = [];"
         "window.__call = () => window.__HALVANE_IPC__.invoke('offline_queue', {}).then("
         "    () => window.__flood.push('answered'), (e) => window.__flood.push(String(e)));"
         "window.__call(); return true");
    ASSERT_TRUE(wait_for(a_thread_waits_for_the_offline_lock));
    eval(page, "for (let i = 1; i < " + std::to_string(calls) + "; i++) window.__call(); return true");
    ASSERT_TRUE(wait_for([&] { return eval(page, "return window.__flood.length") != 0; }));
    const auto early = eval(page, "return window.__flood");
    for (const auto& outcome : early) EXPECT_EQ(outcome, app::too_many_waiting_text);

    lock.release();
    ASSERT_TRUE(wait_for([&] { return eval(page, "return window.__flood.length") == calls; }));
    const auto all = eval(page, "return window.__flood");
    const auto answered = std::count(all.begin(), all.end(), json("answered"));
    EXPECT_EQ(answered, static_cast<long>(app::max_waiting_file_commands) + 1);
    EXPECT_EQ(static_cast<long>(all.size()) - answered, 19);
}

}  // namespace
}  // namespace halvane::testing

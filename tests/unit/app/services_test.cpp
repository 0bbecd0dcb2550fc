// The program's services on a host without a display: command routing
// through the registry, and a shutdown in the middle of work.
#include "app/services.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <mutex>
#include <thread>

#include "app/argument_decoders.hpp"
#include "app/command_registry.hpp"
#include "app/local_pages.hpp"
#include "app/startup.hpp"
#include "app/go_menu.hpp"
#include "app/print_settings.hpp"
#include "fake_host.hpp"
#include "held_offline_lock.hpp"
#include "offline/offline_lock.hpp"
#include "temp_folder.hpp"

namespace halvane::app {
namespace {

using json = nlohmann::json;
using testing::fake_host;

shell::command_call from_start_page(std::string name, std::string args = "{}") {
    return {std::move(name), std::move(args), "main", "halvane://localhost/index.html", "halvane://localhost"};
}

class services_test : public ::testing::Test {
protected:
    void SetUp() override { m_host = std::make_unique<fake_host>(m_folder); }
    void TearDown() override { m_host.reset(); }

    // Calls a command as the bridge does and collects every answer it gets.
    void call(const shell::command_call& made, int slot) {
        m_host->command_handler()(made, [this, slot](shell::command_reply reply) {
            std::lock_guard guard(m_mutex);
            m_answers[slot].push_back(std::move(reply));
        });
    }
    std::map<int, std::vector<shell::command_reply>> answers() {
        std::lock_guard guard(m_mutex);
        return m_answers;
    }

    testing::temp_folder m_made{"halvane-services"};
    const std::filesystem::path m_folder = m_made.path();
    std::unique_ptr<fake_host> m_host;
    std::mutex m_mutex;
    std::map<int, std::vector<shell::command_reply>> m_answers;
};

TEST_F(services_test, start_up_builds_the_main_window_and_routes_calls_by_the_registry) {
    auto started = start(*m_host);
    ASSERT_TRUE(started) << started.error();
    auto* main = m_host->fake("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->url(), start_page_url);

    // A window command runs at once on the main thread, with its arguments decoded.
    call(from_start_page("offline_open", "null"), 0);
    EXPECT_EQ(answers()[0], (std::vector<shell::command_reply>{json(nullptr)}));
    EXPECT_EQ(main->operations.back(), "navigate " + std::string(offline_page_url));
    // Arguments that are no object are refused before the command runs.
    call(from_start_page("shell_toggle_maximize", "[1]"), 1);
    EXPECT_EQ(answers()[1],
              (std::vector<shell::command_reply>{std::unexpected(std::string(arguments_not_object_text))}));
    // A file command answers from the worker.
    call(from_start_page("offline_status"), 2);
    ASSERT_TRUE(m_host->loop().run_until([&] { return answers()[2].size() == 1; }));
    ASSERT_TRUE(answers()[2][0]) << answers()[2][0].error();
    EXPECT_EQ((*answers()[2][0])["has_pass"], false);
    // The screen commands reach the output windows: a page may list the
    // screens and open an output on one, which the program builds hidden.
    shell::monitor screen;
    screen.connector = "HDMI-1";
    screen.geometry = {0, 0, 1920, 1080};
    m_host->set_monitors({screen});
    call(from_start_page("screens_list"), 3);
    ASSERT_EQ(answers()[3].size(), 1u);
    ASSERT_TRUE(answers()[3][0]);
    EXPECT_EQ((*answers()[3][0])[0]["id"], "HDMI-1|0,0|1920x1080");
    call(from_start_page("screens_open_output", R"({"kind":"stage","screen":"HDMI-1"})"), 4);
    ASSERT_TRUE(answers()[4][0]) << answers()[4][0].error();
    auto* stage = m_host->fake("output-stage");
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->options().title, "Halvane Stage");
    EXPECT_FALSE(stage->options().decorated);
    EXPECT_FALSE(stage->options().remember_state);
    call(from_start_page("screens_close_output", R"({"kind":1})"), 5);
    EXPECT_EQ(
        answers()[5],
        (std::vector<shell::command_reply>{std::unexpected(std::string("The argument `kind` must be a string."))}));
}

TEST_F(services_test, shutting_down_answers_every_call_once_and_fails_the_waiting_query) {
    auto started = start(*m_host);
    ASSERT_TRUE(started) << started.error();
    auto& owner = static_cast<services&>(**started);

    testing::held_offline_lock lock;
    // The first call is taken by the worker and waits for the lock ...
    call(from_start_page("offline_status"), 0);
    while (owner.commands().waiting_file_commands() != 0) std::this_thread::yield();
    // ... the next ones queue behind it.
    for (int slot = 1; slot <= 4; ++slot) call(from_start_page("offline_queue"), slot);
    EXPECT_EQ(owner.commands().waiting_file_commands(), 4u);

    // A background thread waits for the main thread, which never gets to it.
    std::atomic<bool> asking = false;
    std::optional<std::expected<int, std::string>> asked;
    std::thread watcher([&] {
        asking = true;
        asked = m_host->executor().query<int>([] { return 1; });
    });
    while (!asking) std::this_thread::yield();

    std::vector<std::string> steps;
    std::thread releaser;
    owner.watch_stop([&](std::string_view step) {
        steps.emplace_back(step);
        // The command holding up the worker ends once the stop has taken the
        // queued calls (the worker, blocked, cannot take them), so the stop
        // can join the worker.
        if (step == "commands")
            releaser = std::thread([&] {
                while (owner.commands().waiting_file_commands() != 0) std::this_thread::yield();
                lock.release();
            });
    });
    owner.stop();
    releaser.join();
    watcher.join();

    EXPECT_EQ(steps, (std::vector<std::string>{"main-thread queries", "screens", "updates", "commands"}));
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(*asked, std::unexpected(std::string(shell::executor_stopped_text)));
    const auto all = answers();
    ASSERT_EQ(all.size(), 5u);
    ASSERT_EQ(all.at(0).size(), 1u);
    EXPECT_TRUE(all.at(0)[0]) << "the command in progress finished";
    for (int slot = 1; slot <= 4; ++slot)
        EXPECT_EQ(all.at(slot),
                  (std::vector<shell::command_reply>{std::unexpected(std::string(shell::unanswered_text))}))
            << slot;

    // After the stop nothing runs and nothing waits.
    call(from_start_page("offline_status"), 5);
    EXPECT_EQ(answers()[5], (std::vector<shell::command_reply>{std::unexpected(std::string(shell::unanswered_text))}));
    bool ran = false;
    m_host->executor().post([&] { ran = true; });
    m_host->loop().run_ready();
    EXPECT_FALSE(ran);
    started->reset();
}

// The table works with what start-up gave it: file commands in the data
// folder resolved then (the host is not asked again), or with the reason
// there is none; screen commands on the output windows for as long as their
// owner keeps them.
TEST_F(services_test, the_table_works_with_the_folder_and_outputs_it_was_given) {
    std::vector<shell::command_reply> replies;
    std::mutex lock;
    const auto ask = [&](command_table& table, std::string name) {
        const std::size_t before = [&] {
            std::lock_guard guard(lock);
            return replies.size();
        }();
        table.handle(from_start_page(std::move(name)), [&](shell::command_reply reply) {
            std::lock_guard guard(lock);
            replies.push_back(std::move(reply));
        });
        EXPECT_TRUE(m_host->loop().run_until([&] {
            std::lock_guard guard(lock);
            return replies.size() > before;
        }));
        std::lock_guard guard(lock);
        return replies.back();
    };

    const auto given = m_folder / "given at start-up";
    {
        command_table table(*m_host, given);
        const auto info = ask(table, "desktop_install_info");
        ASSERT_TRUE(info) << info.error();
        EXPECT_TRUE(std::filesystem::exists(given / "install.json"));
        EXPECT_FALSE(std::filesystem::exists(m_folder / "install.json"));
    }
    {
        command_table table(*m_host, std::unexpected(std::string("cannot find the user's data folder")));
        EXPECT_EQ(ask(table, "offline_status"), std::unexpected(std::string("cannot find the user's data folder")));
    }
    {
        auto outputs = std::make_unique<screens::outputs>(
            *m_host, [](std::string_view) -> std::expected<shell::window*, std::string> {
                return std::unexpected(std::string("no output windows in this test"));
            });
        command_table table(*m_host, m_folder, outputs->link());
        EXPECT_TRUE(ask(table, "screens_outputs"));
        outputs->stop();
        outputs.reset();
        EXPECT_EQ(ask(table, "screens_outputs"), std::unexpected(std::string("Screens are not available.")));
    }
}

// The registry against the bridge contract's table in the README: who may
// call which command. Commands missing from the registry may be called by
// no one, whatever the contract lists.
// The printing setting as a user keeps it: chosen in the "Printing" dialog,
// handed to the shell at once, and there again after a restart; a broken
// file is no choice.
TEST_F(services_test, the_printing_setting_is_chosen_in_its_dialog_and_survives_a_restart) {
    const shell::print_choice labels{"[Print Settings]\nprinter=labels\n", true};
    {
        auto started = start(*m_host);
        ASSERT_TRUE(started) << started.error();
        EXPECT_EQ(m_host->print_choice, shell::print_choice{});
        m_host->menu_listener(std::string(printing_item));
        ASSERT_EQ(m_host->printing_dialogs.size(), 1U);
        EXPECT_EQ(m_host->printing_dialogs[0].first, shell::print_choice{});
        m_host->printing_dialogs[0].second(labels);
        EXPECT_EQ(m_host->print_choice, labels);
        // The dialog shown again shows the choice.
        m_host->menu_listener(std::string(printing_item));
        EXPECT_EQ(m_host->printing_dialogs.back().first, labels);
        (*started)->stop();
    }
    m_host = std::make_unique<fake_host>(m_folder);
    {
        auto started = start(*m_host);
        ASSERT_TRUE(started);
        EXPECT_EQ(m_host->print_choice, labels);
        (*started)->stop();
    }
    testing::write_file(m_folder / print_settings_file, R"({"printer":"[Print Settings]\nprinter=lab)");
    m_host = std::make_unique<fake_host>(m_folder);
    auto started = start(*m_host);
    ASSERT_TRUE(started);
    EXPECT_EQ(m_host->print_choice, shell::print_choice{});
    (*started)->stop();
}

TEST(command_registry, grants_follow_the_bridge_contract) {
    struct contract_row {
        std::string_view command;
        bool local;
        bool remote;
    };
    const contract_row contract[] = {
        {"offline_status", true, true},    {"offline_save_pass", true, true},     {"offline_clear_pass", true, true},
        {"offline_queue", true, true},     {"offline_remove", true, true},        {"offline_open", true, true},
        {"shell_start_drag", true, true},  {"shell_toggle_maximize", true, true}, {"offline_add", true, false},
        {"offline_snapshot", true, false}, {"desktop_install_info", true, false}, {"screens_list", true, true},
        {"screens_outputs", true, true},   {"screens_open_output", true, true},   {"screens_close_output", true, true},
    };
    std::set<std::string_view> registered;
    for (const auto& entry : command_registry()) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(registered.insert(entry.name).second) << "registered twice";
        const bool has_body =
            entry.thread == command_thread::file_worker ? bool(entry.decode_file_job) : bool(entry.run_on_main);
        EXPECT_TRUE(has_body);
    }
    for (const auto& row : contract) {
        SCOPED_TRACE(row.command);
        const auto* entry = find_command(row.command);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->rule.local, row.local);
        EXPECT_EQ(entry->rule.remote, row.remote);
    }
    EXPECT_EQ(registered.size(), std::size(contract));
}

}  // namespace
}  // namespace halvane::app

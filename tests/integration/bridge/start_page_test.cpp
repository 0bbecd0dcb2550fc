// The start page end to end through the bridge: the offline-work block when
// the service cannot be reached, and the install ping when it can.
#include <regex>

#include "bridge_fixture.hpp"
#include "config.hpp"
#include "program_version.hpp"
#include "offline/commands.hpp"

namespace halvane::testing {
namespace {

using nlohmann::json;

struct offline_work_case {
    const char* name;
    // Prepares the offline files in the application data folder.
    std::function<void(const std::filesystem::path&)> prepare;
    bool block_shown;
    // Compared, like button_enabled, only when block_shown is true; a row with a hidden block
    // leaves both unchecked.
    std::string note;
    bool button_enabled;
};

void queue_with_usable_pass(const std::filesystem::path& dir, int count) {
    ASSERT_TRUE(offline::offline_save_pass(dir, usable_pass(), json{{"generated_at", "2026-12-01T08:00:00Z"}}));
    for (int i = 0; i < count; ++i) ASSERT_TRUE(offline::offline_add(dir, checkin_entry("entry-" + std::to_string(i))));
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// a failing case is then printed by its name.
void PrintTo(const offline_work_case& value, std::ostream* out) { *out << value.name; }

const std::vector<offline_work_case> offline_work_cases = {
    {"usable_with_two_waiting", [](const auto& dir) { queue_with_usable_pass(dir, 2); }, true, "2 waiting to be sent.",
     true},
    {"usable_with_none_waiting", [](const auto& dir) { queue_with_usable_pass(dir, 0); }, true,
     "Check-ins and visitors are sent when the internet is back.", true},
    {"run_out_with_one_waiting",
     [](const auto& dir) {
         queue_with_usable_pass(dir, 1);
         // The entry is queued while the usable pass is in place, and only then does the run-out
         // pass replace it.
         ASSERT_TRUE(offline::offline_save_pass(dir, run_out_pass(), nullptr));
     },
     true, "Offline check-in has run out. Connect to the internet and open Halvane to renew it.", false},
    {"not_set_up_with_none_waiting", [](const auto&) {}, false, "", false},
};

class bridge_start_page_test : public bridge_fixture, public ::testing::WithParamInterface<offline_work_case> {};

TEST_P(bridge_start_page_test, offers_offline_work_as_the_offline_files_allow) {
    const auto& expected = GetParam();
    start_host();
    // A fatal assertion inside prepare leaves only that helper, so this wrapper is what ends the
    // test before the page loads on half-written files.
    ASSERT_NO_FATAL_FAILURE(expected.prepare(app_data_dir()));
    start_on_offline_start_page();
    shell::window* page = main_window();

    // The page asked for the status when it showed the panel; a call of our
    // own answers after that one, so the page has had its answer by then.
    ASSERT_TRUE(invoke(page, "offline_status"));
    const std::string read_block =
        "const block = document.getElementById('offlineWork');"
        "const button = document.getElementById('workOffline');"
        "return { shown: !block.classList.contains('hidden'), enabled: !button.disabled,"
        "         note: document.getElementById('offlineNote').textContent, button: button.textContent };";
    const json wanted = {{"shown", expected.block_shown},
                         {"enabled", expected.button_enabled},
                         {"note", expected.note},
                         {"button", "Work offline: check people in"}};
    json seen;
    // For a hidden block the first reading with shown false ends the wait, so the status call has
    // to come first: a reading taken before the page had its answer could pass too early.
    EXPECT_TRUE(wait_for([&] {
        seen = eval(page, read_block);
        return expected.block_shown ? seen == wanted : seen["shown"] == false;
    })) << seen.dump();
}

// The names become test name suffixes, so each must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(bridge, bridge_start_page_test, ::testing::ValuesIn(offline_work_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class bridge_ping_test : public bridge_fixture {};

TEST_F(bridge_ping_test, a_reachable_service_receives_the_install_information) {
    start_program();
    json ping;
    ASSERT_TRUE(wait_for([&] {
        for (const auto& request : m_stand_in->requests())
            if (request["method"] == "POST" && request["path"] == "/api/desktop/ping") ping = request;
        return !ping.is_null();
    }));
    EXPECT_EQ(ping["scheme"], "https");
    EXPECT_EQ(ping["host"], "app.halvane.test");
    // With exceptions off, a malformed body gives a discarded value, which fails the object check
    // below instead of throwing.
    const auto body = json::parse(ping["body"].get<std::string>(), nullptr, false);
    ASSERT_TRUE(body.is_object()) << ping["body"];
    EXPECT_TRUE(std::regex_match(body["install_id"].get<std::string>(), std::regex("[0-9a-f]{32}"))) << body;
    EXPECT_EQ(body["first_launch"], true);
    // What this build targets, not the machine the test runs on.
    EXPECT_EQ(body["platform"], std::string(config::platform_name));
    EXPECT_EQ(body["version"], std::string(config::version));
    EXPECT_EQ(body["os"], std::string(config::os_name) + " " + std::string(config::arch_name));
    // Whole-object equality: the file holds the very id that was sent and no other key.
    EXPECT_EQ(json::parse(file_text(app_data_dir() / "install.json")), (json{{"install_id", body["install_id"]}}));
    EXPECT_TRUE(wait_for_url(main_window(),
                             [](const std::string& u) { return u == "https://app.halvane.test/login?app=desktop"; }));
}

}  // namespace
}  // namespace halvane::testing

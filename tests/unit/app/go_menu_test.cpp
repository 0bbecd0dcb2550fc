/*
 * Checks the Go menu from its contents to its effect: the items and their place among the
 * application's menus, the lookup of an item by its id, and what running an item does to a window.
 * The plain tests compare the values that the menu functions return. The fixture's tests run items
 * against a fake host, whose window lists its operations as text and whose loop moves only when
 * the test advances it, so the time limit for a page's answer is tested without real waiting.
 */
#include "app/go_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.hpp"
#include "fake_host.hpp"

namespace halvane::app {
namespace {

TEST(go_menu, items_in_order_with_their_shortcuts) {
    const auto menu = go_menu();
    EXPECT_EQ(menu.text, "Go");
    EXPECT_TRUE(menu.enabled);
    const std::vector<shell::menu_item> expected{
        {.id = "reload", .text = "Reload", .accelerator = "CmdOrCtrl+R", .enabled = true, .checked = {}},
        {.id = "back", .text = "Back", .accelerator = "CmdOrCtrl+[", .enabled = true, .checked = {}},
        {.id = "forward", .text = "Forward", .accelerator = "CmdOrCtrl+]", .enabled = true, .checked = {}},
        {.id = "home", .text = "Halvane Home", .accelerator = "CmdOrCtrl+Shift+H", .enabled = true, .checked = {}},
    };
    // Ends the test here on a wrong size, because the loop indexes menu.items by the length of
    // expected and would read past the end of a shorter menu.
    ASSERT_EQ(menu.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(menu.items[i].id, expected[i].id);
        EXPECT_EQ(menu.items[i].text, expected[i].text);
        EXPECT_EQ(menu.items[i].accelerator, expected[i].accelerator);
        EXPECT_EQ(menu.items[i].enabled, expected[i].enabled);
    }
}

TEST(go_menu, appended_after_the_default_menus) {
    const std::vector<shell::menu> defaults{
        {.text = "Halvane", .items = {}}, {.text = "Edit", .items = {}}, {.text = "Help", .items = {}}};
    const auto menus = application_menus(defaults);
    // The three defaults keep their order and Go comes fourth.
    ASSERT_EQ(menus.size(), 4U);
    EXPECT_EQ(menus[0].text, "Halvane");
    EXPECT_EQ(menus[2].text, "Help");
    EXPECT_EQ(menus.back().text, "Go");
    // Go is added even when there are no default menus to follow.
    EXPECT_EQ(application_menus({}).back().text, "Go");
}

TEST(go_menu, the_window_menu_blanks_each_output_and_closes_them) {
    const std::vector<shell::menu> defaults{
        {.text = "Window",
         .items = {{.id = "shell:minimize", .text = "Minimize", .accelerator = "", .enabled = true, .checked = {}}}}};
    const auto menus = application_menus(defaults);
    const auto& items = menus[0].items;
    // The one default item grows to five: Minimize, the separator and the three rows below.
    ASSERT_EQ(items.size(), 5U);
    EXPECT_EQ(items[1].id, "") << "a separator";
    // checked tells two kinds of item apart: false is a toggle that is off, while nullopt is an
    // item with no check state, as Close Outputs is.
    struct row {
        std::string id, text, accelerator;
        std::optional<bool> checked;
    };
    const row expected[] = {
        {"blank-audience", "Blank Audience", "CmdOrCtrl+Shift+B", false},
        {"blank-stage", "Blank Stage", "", false},
        {"close-outputs", "Close Outputs", "", std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].id);
        // The offset of 2 skips Minimize and the separator, so expected[0] is compared with
        // items[2].
        EXPECT_EQ(items[i + 2].id, expected[i].id);
        EXPECT_EQ(items[i + 2].text, expected[i].text);
        EXPECT_EQ(items[i + 2].accelerator, expected[i].accelerator);
        EXPECT_EQ(items[i + 2].checked, expected[i].checked);
    }
}

// The application menu chooses the printer and lists what each site was
// allowed or refused, after About, once.
TEST(go_menu, the_application_menu_holds_printing_and_site_permissions_after_about) {
    // The id serves as the text too, since only the ids of the default items matter here; an empty
    // id stands for a separator.
    const auto item = [](const char* id) {
        return shell::menu_item{.id = id, .text = id, .accelerator = "", .enabled = true, .checked = {}};
    };
    // Both menus hold an About item, so new items placed after every About, and not just the
    // application menu's, would show up in Help.
    const std::vector<shell::menu> defaults{
        {.text = "Halvane", .items = {item("shell:about"), item(""), item("shell:quit")}},
        {.text = "Help", .items = {item("shell:about")}},
    };
    const auto menus = application_menus(defaults);
    std::vector<std::string> ids;
    for (const auto& each : menus[0].items) ids.push_back(each.id);
    // The two new items go between About and the separator that followed it, so Quit keeps its own
    // group at the end.
    EXPECT_EQ(ids, (std::vector<std::string>{"shell:about", std::string(printing_item), "site_permissions", "",
                                             "shell:quit"}));
    // Both new texts end in the single character U+2026, not in three dots; it is typed here and
    // escaped in the next check.
    EXPECT_EQ(menus[0].items[1].text, "Printing…");
    EXPECT_EQ(menus[0].items[2].text, "Site Permissions\u2026");
    EXPECT_EQ(menus[1].items.size(), 1U) << "Help keeps About alone";
}

TEST(go_menu, items_by_id) {
    struct row {
        const char* name;
        std::string_view id;
        std::optional<go_item> expected;
    };
    // The last three rows find nothing: an id from another menu, one that differs only in case,
    // and the empty id that separators carry.
    const row rows[] = {
        {"reload", "reload", go_item::reload},
        {"back", "back", go_item::back},
        {"forward", "forward", go_item::forward},
        {"home", "home", go_item::home},
        {"default_menu_item", "shell:quit", std::nullopt},
        {"ids_match_exactly", "Reload", std::nullopt},
        {"empty_id", "", std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(find_go_item(r.id), r.expected);
    }
}

class go_items_test : public ::testing::Test {
protected:
    void SetUp() override {
        m_main = m_host.add_window("main", shell::window_role::main);
        ASSERT_NE(m_main, nullptr);
        // This is the address that Reload is expected to load again. The operations are cleared
        // after it, so that nothing from the set-up counts as an item's effect.
        m_main->committed = "https://web.halvane.app/checkin/done";
        m_main->operations.clear();
    }

    testing::fake_host m_host;
    testing::fake_window* m_main = nullptr;
};

TEST_F(go_items_test, each_item_acts_on_the_web_view_of_a_page_that_answers) {
    struct row {
        go_item item;
        const char* expected;
    };
    const row rows[] = {
        // Loaded again as a plain request: a form's answer is asked for, never sent again.
        {go_item::reload, "navigate https://web.halvane.app/checkin/done"},
        {go_item::back, "go_back"},
        {go_item::forward, "go_forward"},
        {go_item::home, "navigate https://web.halvane.app/admin"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.expected);
        // The rows share one window, so each starts with an empty list.
        m_main->operations.clear();
        run_go_item(m_host, "main", r.item, "https://web.halvane.app");
        EXPECT_EQ(m_main->operations, (std::vector<std::string>{r.expected}));
        // Goes well past the limit: a timer still armed after the page's answer would fire in this
        // time and add its operations to the list.
        m_host.loop().advance(go_answer_time * 2);
        EXPECT_EQ(m_main->operations.size(), 1u) << "the time limit adds nothing";
    }
}

TEST_F(go_items_test, a_page_that_does_not_answer_is_ended_and_the_item_loads_in_a_new_process) {
    // A hung window holds back its answers to the probe in held_probes, where the test can release
    // them later.
    m_main->hung = true;
    run_go_item(m_host, "main", go_item::home, "https://web.halvane.app");
    m_host.loop().advance(go_answer_time - std::chrono::milliseconds(1));
    EXPECT_TRUE(m_main->operations.empty()) << "a page may be busy for a moment";
    // The last millisecond reaches the limit exactly: the process is ended at go_answer_time, not
    // after it, and the load must follow the end, never come before it.
    m_host.loop().advance(std::chrono::milliseconds(1));
    EXPECT_EQ(m_main->operations,
              (std::vector<std::string>{"end_page_process_for_load", "navigate https://web.halvane.app/admin"}));
    // Its answer, should it come after all, changes nothing.
    for (auto& answer : m_main->held_probes) answer();
    // A late answer must not run Home a second time, which would add a third operation.
    EXPECT_EQ(m_main->operations.size(), 2u);
}

// The tests above pass the base address in; this one follows the configured value, so it holds for
// whichever address is compiled in.
TEST(go_menu, home_uses_the_compiled_in_base_address) {
    EXPECT_EQ(admin_address(), std::string{config::base_url} + "/admin");
}

}  // namespace
}  // namespace halvane::app

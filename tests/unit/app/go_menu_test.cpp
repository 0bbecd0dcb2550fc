#include "app/go_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.hpp"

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
    ASSERT_EQ(menus.size(), 4U);
    EXPECT_EQ(menus[0].text, "Halvane");
    EXPECT_EQ(menus[2].text, "Help");
    EXPECT_EQ(menus.back().text, "Go");
    EXPECT_EQ(application_menus({}).back().text, "Go");
}

TEST(go_menu, the_window_menu_closes_the_outputs) {
    const std::vector<shell::menu> defaults{
        {.text = "Window",
         .items = {{.id = "shell:minimize", .text = "Minimize", .accelerator = "", .enabled = true, .checked = {}}}}};
    const auto menus = application_menus(defaults);
    ASSERT_EQ(menus[0].items.size(), 2U);
    EXPECT_EQ(menus[0].items[1].id, "close-outputs");
    EXPECT_EQ(menus[0].items[1].text, "Close Outputs");
}

struct script_case {
    const char* name;
    std::string_view id;
    std::string_view base_url;
    std::optional<std::string_view> expected;
};

TEST(go_menu, scripts) {
    const script_case cases[] = {
        {"reload", "reload", "https://web.halvane.app", "location.reload()"},
        {"back", "back", "https://web.halvane.app", "history.back()"},
        {"forward", "forward", "https://web.halvane.app", "history.forward()"},
        {"home", "home", "https://web.halvane.app", R"(location.href = "https://web.halvane.app/admin")"},
        {"home_escapes_the_address", "home", "https://a\"b\\c", R"(location.href = "https://a\"b\\c/admin")"},
        {"default_menu_item", "shell:quit", "https://web.halvane.app", std::nullopt},
        {"ids_match_exactly", "Reload", "https://web.halvane.app", std::nullopt},
        {"empty_id", "", "https://web.halvane.app", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(go_menu_script(row.id, row.base_url), row.expected);
    }
}

TEST(go_menu, home_uses_the_compiled_in_base_address) {
    EXPECT_EQ(admin_address(), std::string{config::base_url} + "/admin");
    EXPECT_EQ(go_menu_script("home"), go_menu_script("home", config::base_url));
}

}  // namespace
}  // namespace halvane::app

// The rules for windows by role, on the fake host: which window is the main
// one, which the operator's keys act on, where dialogs go, when the program
// is presenting and what an output's page may show.
#include "shell/window_rules.hpp"

#include <gtest/gtest.h>

#include "fake_host.hpp"
#include "shell/standard_menus.hpp"

namespace halvane::shell {
namespace {

using testing::fake_host;
using testing::fake_window;

class window_rules_test : public ::testing::Test {
protected:
    // The check is an EXPECT because an ASSERT returns without a value, which a function that
    // returns a pointer cannot do. The tests remove windows by label and do not use a window's
    // pointer after that.
    fake_window* build(std::string label, window_role role) {
        fake_window* built = m_host.add_window(std::move(label), role);
        EXPECT_NE(built, nullptr);
        return built;
    }

    // GoogleTest builds a new fixture for each test, so each starts with no windows and labels can
    // be used again.
    fake_host m_host;
};

TEST_F(window_rules_test, the_main_window_is_found_by_its_role_whatever_its_label) {
    EXPECT_EQ(main_window(m_host), nullptr);
    build("first-popup", window_role::popup);
    build("stage", window_role::output);
    // Two windows are open, but neither has the main role: being first or being alone does not
    // make a window the main one.
    EXPECT_EQ(main_window(m_host), nullptr);
    fake_window* office = build("office", window_role::main);
    EXPECT_EQ(main_window(m_host), office);
}

TEST_F(window_rules_test, the_operators_window_is_the_focused_one_unless_it_is_an_output_nobody_clicked) {
    fake_window* main = build("main", window_role::main);
    fake_window* popup = build("popup-0", window_role::popup);
    fake_window* output = build("output-stage", window_role::output);

    struct row {
        const char* name;
        window* focused;
        bool output_clicked;
        window* expected;
    };
    // Focus alone is enough for the main window and for a popup. For an output it counts only
    // together with a click, since a window manager may focus a new window by itself; without the
    // click the keys go to the main window.
    const row rows[] = {
        {"nothing focused: the main window", nullptr, false, main},
        {"the main window", main, false, main},
        {"a popup", popup, false, popup},
        {"an output the window manager focused by itself", output, false, main},
        {"an output the operator clicked", output, true, output},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share one output window, so the flag is set for each of them and no click
        // carries over to the next.
        output->operator_clicked = r.output_clicked;
        EXPECT_EQ(operator_window(m_host, r.focused), r.expected);
    }
    // With the main window gone and nothing focused the answer is null: the popup and the output
    // are still open, but neither takes its place.
    m_host.destroy_window("main");
    EXPECT_EQ(operator_window(m_host, nullptr), nullptr);
}

TEST_F(window_rules_test, a_dialog_goes_over_the_window_named_unless_it_is_an_output_or_unknown) {
    fake_window* main = build("main", window_role::main);
    fake_window* popup = build("popup-0", window_role::popup);
    build("output-audience", window_role::output);
    EXPECT_EQ(dialog_parent(m_host, "popup-0"), popup);
    EXPECT_EQ(dialog_parent(m_host, "main"), main);
    // An output, a label nobody has and an empty label all fall back to the main window.
    EXPECT_EQ(dialog_parent(m_host, "output-audience"), main);
    EXPECT_EQ(dialog_parent(m_host, "popup-9"), main);
    EXPECT_EQ(dialog_parent(m_host, ""), main);
    m_host.destroy_window("main");
    // The fallback is the main window or nothing, so an output's dialog now has no parent, even
    // though a popup is open. The popup still carries its own dialogs.
    EXPECT_EQ(dialog_parent(m_host, "output-audience"), nullptr);
    EXPECT_EQ(dialog_parent(m_host, "popup-0"), popup);
}

TEST_F(window_rules_test, presenting_means_an_output_is_open_or_the_main_window_is_full_screen) {
    fake_window* main = build("main", window_role::main);
    fake_window* popup = build("popup-0", window_role::popup);
    EXPECT_FALSE(presenting(m_host));
    // The popup stays full screen to the end of the test, so the last check also shows that it
    // does not count once the output has gone.
    popup->set_fullscreen(true);
    EXPECT_FALSE(presenting(m_host)) << "a popup full screen is no presentation";
    main->set_fullscreen(true);
    EXPECT_TRUE(presenting(m_host));
    // Full screen is ended first, so that the output alone can make the next answer true.
    main->set_fullscreen(false);
    build("output-stage", window_role::output);
    EXPECT_TRUE(presenting(m_host)) << "an output that is open, even while hidden or being placed";
    m_host.destroy_window("output-stage");
    EXPECT_FALSE(presenting(m_host));
}

TEST_F(window_rules_test, an_outputs_page_may_put_nothing_over_the_slide) {
    const page_allowances output = allowances_for(window_role::output);
    // Joined with "or" and expected false, so a single allowance that is granted fails the test.
    // Below, "and" with true fails on a single one that is missing. A new allowance has to be
    // added to both lists.
    EXPECT_FALSE(output.context_menu || output.script_dialogs || output.option_lists || output.file_choosers ||
                 output.printing || output.leaves_full_screen);
    for (auto role : {window_role::main, window_role::popup}) {
        const page_allowances a = allowances_for(role);
        EXPECT_TRUE(a.context_menu && a.script_dialogs && a.option_lists && a.file_choosers &&
                    a.printing && a.leaves_full_screen);
    }
}

TEST_F(window_rules_test, an_output_ignores_every_standard_item_but_close_window) {
    fake_window* main = build("main", window_role::main);
    fake_window* output = build("output-stage", window_role::output);
    for (const auto& item : standard_items()) {
        SCOPED_TRACE(std::string(item.id));
        const auto on_main = target_of(item, main);
        EXPECT_TRUE(on_main.acts);
        EXPECT_EQ(on_main.on, main);
        const auto on_output = target_of(item, output);
        // On an output two kinds of item still act: closing the window, and items aimed at the
        // program as a whole, which need no window. Everything that would act on the page or the
        // window is ignored.
        const bool acts = item.id == "shell:close_window" || item.target == acts_on::program;
        EXPECT_EQ(on_output.acts, acts);
        if (item.id == "shell:close_window") {
            // The close must reach the output itself and not be passed on to the main window.
            EXPECT_EQ(on_output.on, output);
        }
    }
    // With no window at all, only the program's own items act.
    EXPECT_TRUE(target_of(*find_standard_item("shell:quit"), nullptr).acts);
    // Closing and copying need a window to act on, so without one they do nothing, while quitting
    // still works.
    EXPECT_FALSE(target_of(*find_standard_item("shell:close_window"), nullptr).acts);
    EXPECT_FALSE(target_of(*find_standard_item("shell:copy"), nullptr).acts);
}

TEST_F(window_rules_test, the_standard_menus_hold_every_standard_item_once_with_the_programs_name) {
    const auto menus = standard_menus("Halvane");
    // An ASSERT, because the lines below index into the first menu and must not run if the menus
    // are missing.
    ASSERT_EQ(menus.size(), 5u);
    EXPECT_EQ(menus[0].text, "Halvane");
    EXPECT_EQ(menus[0].items[0].text, "About Halvane");
    EXPECT_EQ(menus[0].items[2].text, "Quit Halvane");
    EXPECT_EQ(menus[0].items[2].accelerator, "CmdOrCtrl+Q");
    for (const auto& item : standard_items()) {
        std::size_t seen = 0;
        for (const auto& m : menus)
            for (const auto& i : m.items) seen += i.id == item.id;
        // Each match adds one to the count, so an item left out gives 0 and one listed twice gives
        // 2. "shell:about" is the exception and stands in two places.
        EXPECT_EQ(seen, item.id == "shell:about" ? 2u : 1u) << item.id;
    }
}

}  // namespace
}  // namespace halvane::shell

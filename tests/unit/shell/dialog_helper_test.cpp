// The dialog helper on the fake host: the parent it chooses, one answer for
// each dialog, and questions that wait while the program presents.
#include "shell/dialog_helper.hpp"

#include <gtest/gtest.h>

#include "fake_host.hpp"

namespace halvane::shell {
namespace {

using namespace std::chrono_literals;
using testing::fake_host;
using testing::fake_window;

// Drives the host's dialogs through a fake whose clock moves only when a test calls wait(). Each
// test starts with a main window and a popup; building an output window or making the main window
// full screen starts presenting, and undoing that ends it. Every answer is appended to m_answers
// as title and button number, so comparing that one vector checks order, count and value together.
// What reached the screen is read from the fake's own records, and those stay in place after a
// dialog has ended.
class dialog_helper_test : public ::testing::Test {
protected:
    void SetUp() override {
        build("main", window_role::main);
        build("popup-0", window_role::popup);
    }

    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning a pointer cannot do.
    fake_window* build(std::string label, window_role role) {
        fake_window* built = m_host.add_window(std::move(label), role);
        EXPECT_NE(built, nullptr);
        return built;
    }

    // The title is copied into the options, not moved, because the callback captures it afterwards
    // and may run long after this returns. Dropping the returned closer leaves the dialog up.
    dialog_closer ask(std::string title, bool can_wait, std::string parent = "") {
        dialog_options options;
        options.parent_label = std::move(parent);
        options.title = title;
        options.buttons = {"Later", "Now"};
        options.default_button = 0;
        options.wait_while_presenting = can_wait;
        return m_host.message_dialog(std::move(options), [this, title](int button) {
            m_answers.push_back(title + " " + std::to_string(button));
        });
    }

    // Includes dialogs already answered or taken down, so a question shown twice is listed twice
    // and an index given to choose() stays valid.
    std::vector<std::string> shown_titles() const {
        std::vector<std::string> titles;
        for (const auto& [options, answer] : m_host.dialogs) titles.push_back(options.title);
        return titles;
    }

    // The user chooses a button of the dialog shown `index`-th.
    void choose(std::size_t index, int button) { m_host.dialogs.at(index).second(button); }

    void wait(std::chrono::milliseconds time) { m_host.loop().advance(time); }

    fake_host m_host;
    std::vector<std::string> m_answers;
};

TEST_F(dialog_helper_test, a_dialog_goes_over_the_window_named_and_never_over_an_output) {
    build("output-stage", window_role::output);
    ask("over the popup", false, "popup-0");
    ask("over an output", false, "output-stage");
    // No window "popup-7" was ever built; an unknown label falls back to the main window just as
    // an empty one does.
    ask("over a window that is gone", false, "popup-7");
    ask("over no window named", false);
    EXPECT_EQ(m_host.dialog_parents, (std::vector<std::string>{"popup-0", "main", "main", "main"}));
    m_host.destroy_window("main");
    // With the main window gone there is nothing to fall back on, so the parent is recorded as an
    // empty string.
    ask("with no main window", false, "output-stage");
    EXPECT_EQ(m_host.dialog_parents.back(), "");
    EXPECT_EQ(m_host.dialogs.back().first.buttons, (std::vector<std::string>{"Later", "Now"}));
}

TEST_F(dialog_helper_test, each_dialog_is_answered_once_by_the_user_or_by_its_closer) {
    auto close_first = ask("first", false);
    auto close_second = ask("second", false);
    choose(1, 1);
    choose(1, 0);  // a second answer of the same dialog is not passed on
    // Already answered by the user: this adds no answer, and index 1 does not appear among the
    // closed dialogs below.
    close_second();
    close_first();
    close_first();
    choose(0, 1);  // the user's click on a dialog the program has closed
    // A closer answers with -1, which cannot be mistaken for a button since those count from 0.
    EXPECT_EQ(m_answers, (std::vector<std::string>{"second 1", "first -1"}));
    EXPECT_EQ(m_host.closed_dialogs, (std::vector<std::size_t>{0}));
}

TEST_F(dialog_helper_test, a_question_that_can_wait_is_held_while_an_output_is_open_and_shown_after_it_closes) {
    build("output-audience", window_role::output);
    ask("Update ready", true);
    ask("Page not responding", false);
    EXPECT_EQ(shown_titles(), (std::vector<std::string>{"Page not responding"})) << "only what cannot wait";
    EXPECT_EQ(m_host.waiting_dialogs(), 1u);
    wait(60s);
    EXPECT_EQ(shown_titles().size(), 1u) << "held for as long as the output is open";

    m_host.destroy_window("output-audience");
    wait(3s);
    EXPECT_EQ(shown_titles(), (std::vector<std::string>{"Page not responding", "Update ready"}))
        << "shown within a few seconds of the end";
    EXPECT_EQ(m_host.dialog_parents.back(), "main");
    // Index 1 is the held question; the one that could not wait was shown first and keeps index 0.
    choose(1, 1);
    EXPECT_EQ(m_answers, (std::vector<std::string>{"Update ready 1"}));
    EXPECT_EQ(m_host.loop().timers_waiting(), 0u) << "nothing looks once no question waits";
}

TEST_F(dialog_helper_test, the_main_window_full_screen_holds_a_question_as_an_output_does) {
    // No output is open here: the main window's full screen state alone holds the question.
    m_host.fake("main")->set_fullscreen(true);
    ask("Update ready", true);
    wait(10s);
    EXPECT_TRUE(m_host.dialogs.empty());
    m_host.fake("main")->set_fullscreen(false);
    wait(3s);
    EXPECT_EQ(shown_titles(), (std::vector<std::string>{"Update ready"}));
}

TEST_F(dialog_helper_test, a_question_that_is_up_when_presenting_starts_goes_unanswered_and_comes_back_after) {
    ask("Update ready", true);
    ASSERT_EQ(shown_titles().size(), 1u);
    build("output-stage", window_role::output);
    wait(2s);
    EXPECT_EQ(m_host.closed_dialogs, (std::vector<std::size_t>{0})) << "taken down once presenting starts";
    choose(0, 1);  // too late: the operator cannot have meant this one
    // Taking the dialog down passes on no -1 either, unlike a closer, because the question is
    // still pending.
    EXPECT_TRUE(m_answers.empty());
    EXPECT_EQ(m_host.waiting_dialogs(), 1u);

    m_host.destroy_window("output-stage");
    wait(3s);
    ASSERT_EQ(shown_titles(), (std::vector<std::string>{"Update ready", "Update ready"}));
    // Index 0 is the showing that was taken down; only the second showing, index 1, can still be
    // answered.
    choose(1, 0);
    EXPECT_EQ(m_answers, (std::vector<std::string>{"Update ready 0"}));
}

TEST_F(dialog_helper_test, a_waiting_question_closed_by_the_program_is_answered_and_never_shown) {
    build("output-stage", window_role::output);
    auto close = ask("Update ready", true);
    // The question has no dialog on the host yet, still the answer comes at once, without the
    // clock moving.
    close();
    EXPECT_EQ(m_answers, (std::vector<std::string>{"Update ready -1"}));
    m_host.destroy_window("output-stage");
    wait(10s);
    EXPECT_TRUE(m_host.dialogs.empty());
    EXPECT_EQ(m_host.waiting_dialogs(), 0u);
}

TEST_F(dialog_helper_test, an_output_that_opens_and_closes_again_at_once_does_not_let_the_question_through) {
    build("output-stage", window_role::output);
    ask("Update ready", true);
    // The operator moves an output to another screen: closed, and opened again
    // within the second.
    wait(900ms);
    m_host.destroy_window("output-stage");
    wait(50ms);
    build("output-stage", window_role::output);
    // Longer than the 3 s in which the other tests see a released question appear, so an empty
    // list means held, not merely late.
    wait(5s);
    EXPECT_TRUE(m_host.dialogs.empty());
}

}  // namespace
}  // namespace halvane::shell

// What the program does when a page's process ends or stops answering: the
// rules on their own, and the windows' handlers on a fake shell.
#include "app/page_recovery.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/local_pages.hpp"
#include "app/page_watch.hpp"
#include "app/startup.hpp"
#include "app/windows.hpp"
#include "config.hpp"
#include "screens/outputs.hpp"
#include "fake_host.hpp"

namespace halvane::app {
namespace {

using namespace std::chrono_literals;
using shell::page_end_reason;
using testing::fake_host;
using testing::fake_window;

// The zero point for the times in these tests, which are written as offsets from it, so the rules
// get times chosen by the test and not read from a real clock. The page watch tests add the loop's
// virtual time to it.
const recovery_clock::time_point start{};

TEST(page_end_line, names_the_window_the_reason_and_what_follows) {
    EXPECT_EQ(page_end_line("output-stage", page_end_reason::crashed, output_reload_action(0ms)),
              "[shell] the page in \"output-stage\" ended (crashed); loading its page again");
    EXPECT_EQ(page_end_line("main", page_end_reason::memory_limit, "loading the page it showed again"),
              "[shell] the page in \"main\" ended (over its memory limit); loading the page it showed again");
    EXPECT_EQ(page_end_line("popup-2", page_end_reason::ended_by_program, "closing the window"),
              "[shell] the page in \"popup-2\" ended (ended by the program); closing the window");
    // The pause is given in whole seconds, 4000 ms as "4 s". A pause of zero leaves the time out
    // altogether, as the first line above shows.
    EXPECT_EQ(output_reload_action(4000ms), "loading its page again in 4 s");
}

TEST(output_backoff, loads_at_once_then_pauses_longer_while_the_page_keeps_ending) {
    output_backoff backoff;
    // Each end comes a little after the page was loaded again.
    const std::vector<std::chrono::milliseconds> expected{0ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s};
    auto now = start;
    // The pause handed out is part of the time to the next end: the ends fall at 0, 0.5, 2, 4.5,
    // 9, 17.5, 34 and 64.5 s. The last two gaps are 30.5 s long and still count as repeats, so the
    // repeat window must be longer than the longest pause, or the backoff would forget its count.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("end " + std::to_string(i + 1));
        const auto pause = backoff.after_end(now);
        EXPECT_EQ(pause, expected[i]);
        now += pause + 500ms;
    }
    // A page that then ran for longer than the repeat window starts afresh.
    now += output_backoff::repeat_window;
    // The loop left 500 ms of running time in now, so the page has run for the repeat window and
    // half a second more since its last load. The end one second later gets the first step of the
    // series again.
    EXPECT_EQ(backoff.after_end(now), 0ms);
    EXPECT_EQ(backoff.after_end(now + 1s), 1s);
}

TEST(end_counter, five_ends_within_two_minutes_are_too_many) {
    end_counter ends;
    // Four ends at 0, 20, 40 and 60 s are still tolerated; the fifth, at 100 s, has all of them
    // within its two minutes.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(ends.record(start + i * 20s)) << i;
    EXPECT_TRUE(ends.record(start + 100s));
    // At 101 s the five earlier ends are all still inside the two minutes, so the next answer can
    // be false only if they have been forgotten.
    ends.reset();
    EXPECT_FALSE(ends.record(start + 101s));
}

TEST(end_counter, ends_spread_over_more_than_two_minutes_never_are) {
    end_counter ends;
    // Five ends in a row span 4 x 31 = 124 s, just over the limit, so no end ever has more than
    // three earlier ones within its two minutes. The count must therefore slide with time; a plain
    // total would trip at the fifth.
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(ends.record(start + i * 31s)) << i;
}

struct reload_case {
    const char* name;
    std::string committed;
    std::string expected;
};

class reload_address_case : public ::testing::TestWithParam<reload_case> {};

TEST_P(reload_address_case, is_the_committed_address_when_it_can_be_asked_for_again) {
    address_policy policy;
    policy.base_url = "https://app.halvane.test";
    policy.service_domain = "halvane.test";
    EXPECT_EQ(reload_address(GetParam().committed, policy), GetParam().expected);
}

// The fallback for an address that names no page to ask for again: an empty one, a blank, data or
// blob document, or a local file that is not among the known pages. A web address outside the
// service falls back to the policy's base_url instead.
const std::string start_page(start_page_url);

INSTANTIATE_TEST_SUITE_P(
    addresses, reload_address_case,
    ::testing::Values(
        reload_case{"web_app_page", "https://app.halvane.test/people?tab=2", "https://app.halvane.test/people?tab=2"},
        // Loaded again as a plain request: a form's answer is asked for, never sent again.
        reload_case{"form_answer", "https://app.halvane.test/checkin/done", "https://app.halvane.test/checkin/done"},
        reload_case{"service_subdomain", "https://eu.halvane.test/admin", "https://eu.halvane.test/admin"},
        // A page elsewhere that the window was taken to is not asked for again.
        reload_case{"outside_site", "https://evil.example/sign-in", "https://app.halvane.test"},
        reload_case{"look_alike", "https://app.halvane.test.evil.example/", "https://app.halvane.test"},
        reload_case{"local_server", "http://localhost:8080/x", "https://app.halvane.test"},
        reload_case{"offline_page", "halvane://localhost/offline.html", "halvane://localhost/offline.html"},
        reload_case{"start_page", "halvane://localhost/index.html", start_page},
        reload_case{"stopped_page", "halvane://localhost/stopped.html?reason=memory",
                    "halvane://localhost/stopped.html?reason=memory"},
        reload_case{"unknown_local_file", "halvane://localhost/other.html", start_page},
        reload_case{"nothing_yet", "", start_page}, reload_case{"blank", "about:blank", start_page},
        reload_case{"data", "data:text/html,<p>x", start_page},
        reload_case{"blob", "blob:https://app.halvane.test/1234", start_page}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(stopped_page_address, carries_the_reason_for_the_page_to_tell) {
    EXPECT_EQ(stopped_page_address(page_end_reason::crashed), "halvane://localhost/stopped.html?reason=crashed");
    // The page gets a short word, "memory", and not the wording of the log line. The whole
    // address, reason included, is also one that reload_address keeps, so the stopped page can
    // itself be loaded again without losing its reason.
    EXPECT_EQ(stopped_page_address(page_end_reason::memory_limit), "halvane://localhost/stopped.html?reason=memory");
    EXPECT_EQ(stopped_page_address(page_end_reason::ended_by_program), "halvane://localhost/stopped.html?reason=ended");
}

// The windows' own handlers, on a fake shell, with the compiled-in hosted
// web app.
class window_recovery : public ::testing::Test {
protected:
    const std::string base{config::base_url};
    fake_window* build_main() {
        auto built = m_host.build_window(main_window_options(m_host, std::string(start_page_url)));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(built);
        return m_host.fake("main");
    }
    // Calls the handler that the window was built with, as the shell would. The tests run the
    // loop's ready work afterwards, before they look at the outcome.
    static void end(fake_window* window, page_end_reason reason = page_end_reason::crashed) {
        window->options().on_page_ended(reason);
    }
    fake_host m_host;
};

TEST_F(window_recovery, the_main_window_loads_what_it_showed_until_it_has_ended_five_times) {
    fake_window* main = build_main();
    main->committed = base + "/checkin/done";
    for (int i = 0; i < 4; ++i) {
        // Emptied on each round, so that the comparison proves exactly one navigation for each
        // end.
        main->operations.clear();
        end(main);
        m_host.loop().run_ready();
        EXPECT_EQ(main->operations, std::vector<std::string>{"navigate " + base + "/checkin/done"}) << i;
    }
    main->operations.clear();
    // The fifth end in quick succession leads to the stopped page. Its reason is that of this last
    // end, although the four before it were crashes.
    end(main, page_end_reason::memory_limit);
    m_host.loop().run_ready();
    EXPECT_EQ(main->operations, std::vector<std::string>{"navigate halvane://localhost/stopped.html?reason=memory"});
    // Counted afresh after that.
    main->operations.clear();
    end(main);
    m_host.loop().run_ready();
    EXPECT_EQ(main->operations, std::vector<std::string>{"navigate " + base + "/checkin/done"});
}

TEST_F(window_recovery, the_main_window_starts_over_when_the_page_it_loads_again_cannot_be_reached) {
    fake_window* main = build_main();
    main->committed = base + "/people";
    // A failed load that no end led to is the web view's own business.
    main->options().on_load_failed(base + "/people");
    end(main);
    m_host.loop().run_ready();
    // Drops the navigation that the end itself caused, leaving just what the failed load leads to.
    main->operations.clear();
    // The same call as before the end, but now it fails the load that the recovery asked for. The
    // window turns to the program's own start page and does not try the address again.
    main->options().on_load_failed(base + "/people");
    m_host.loop().run_ready();
    EXPECT_EQ(main->operations, std::vector<std::string>{"navigate halvane://localhost/index.html"});
}

TEST_F(window_recovery, an_output_goes_black_and_loads_its_page_after_a_growing_pause) {
    ASSERT_TRUE(build_output_window(m_host, "stage"));
    fake_window* output = m_host.fake("output-stage");
    const std::string address = screens::output_address(config::base_url, "stage");
    // Three ends before the loop runs: each takes the next pause of the backoff, 0, 1000 and 2000
    // ms, and an end caused by the program counts like a crash.
    end(output);
    end(output);
    end(output, page_end_reason::ended_by_program);
    m_host.loop().run_ready();
    EXPECT_EQ(output->operations,
              (std::vector<std::string>{"blank_then_load " + address + " 0ms", "blank_then_load " + address + " 1000ms",
                                        "blank_then_load " + address + " 2000ms"}));
}

TEST_F(window_recovery, a_popup_whose_process_ended_is_closed) {
    build_main();
    shell::window* popup = open_new_window(m_host, {base + "/pay", shell::opener_link{&m_host}});
    ASSERT_NE(popup, nullptr);
    // Copied while the popup exists, since the window is gone once the loop has run and the
    // pointer must not be used after that.
    const std::string label = popup->label();
    end(m_host.fake(label));
    m_host.loop().run_ready();
    EXPECT_EQ(m_host.find_window(label), nullptr);
}

// The page watch on a virtual clock.
class page_watch_test : public ::testing::Test {
protected:
    // The watch reads the loop's virtual time, so time passes for it only when a test advances the
    // loop.
    page_watch_test() : m_watch(m_host, [this] { return start + m_host.loop().now(); }) {}
    void SetUp() override {
        ASSERT_TRUE(m_host.build_window(main_window_options(m_host, std::string(start_page_url))));
        ASSERT_TRUE(build_output_window(m_host, "audience"));
        m_watch.start();
    }
    void pass(std::chrono::milliseconds time) {
        // Goes in steps of 500 ms and runs the ready work after each, so that probes and answers
        // are handled at their own times and not all at the end of one long leap.
        for (auto passed = 0ms; passed < time; passed += 500ms) {
            m_host.loop().advance(500ms);
            m_host.loop().run_ready();
        }
    }
    fake_window* main() { return m_host.fake("main"); }
    fake_window* output() { return m_host.fake("output-audience"); }
    static void answer(fake_window* window) {
        // Cleared before the held probes are answered, so that the page already counts as
        // answering when their callbacks run. The list is taken out first, which keeps the loop
        // sound if a callback adds to it.
        window->hung = false;
        for (auto& held : std::exchange(window->held_probes, {})) held();
    }
    // Declared before m_watch, which is given it on construction: members are built in this order
    // and destroyed in reverse, so the host outlives the watch.
    fake_host m_host;
    page_watch m_watch;
};

TEST_F(page_watch_test, a_page_that_answers_is_left_alone) {
    pass(60s);
    EXPECT_TRUE(m_host.dialogs.empty());
    EXPECT_TRUE(std::ranges::find(output()->operations, "end_page_process") == output()->operations.end());
}

TEST_F(page_watch_test, an_output_that_stops_answering_has_its_process_ended_after_ten_seconds) {
    pass(4s);
    output()->hung = true;
    // The silence is counted from the first unanswered probe, not from the moment the page hung.
    // The checks at 8 s and 14 s keep clear of the ten-second limit on both sides.
    pass(8s);
    EXPECT_TRUE(std::ranges::find(output()->operations, "end_page_process") == output()->operations.end());
    pass(6s);
    EXPECT_EQ(std::ranges::count(output()->operations, "end_page_process"), 1);
    EXPECT_TRUE(m_host.dialogs.empty());
}

TEST_F(page_watch_test, the_main_window_asks_and_the_question_goes_when_the_page_answers) {
    main()->hung = true;
    pass(14s);
    ASSERT_EQ(m_host.dialogs.size(), 1u);
    const auto& question = m_host.dialogs[0].first;
    EXPECT_EQ(question.parent_label, "main");
    EXPECT_EQ(question.title, "The page is not responding");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"Wait", "Reload"}));
    // Index 0 is "Wait", so the default choice leaves the page as it is.
    EXPECT_EQ(question.default_button, 0);
    pass(20s);
    EXPECT_EQ(m_host.dialogs.size(), 1u);  // asked once
    // The question is withdrawn straight from the probe's answer; the loop is not run in between.
    // The 0 below is the index of the dialog that was closed.
    answer(main());
    EXPECT_EQ(m_host.closed_dialogs, std::vector<std::size_t>{0});
    EXPECT_TRUE(std::ranges::find(main()->operations, "end_page_process") == main()->operations.end());
}

TEST_F(page_watch_test, reload_ends_the_main_window_process_and_wait_asks_again_later) {
    main()->hung = true;
    pass(14s);
    ASSERT_EQ(m_host.dialogs.size(), 1u);
    // The reply is the index of the button. Waiting starts a new count: nothing more at 8 s, a
    // second question by 14 s.
    m_host.dialogs[0].second(0);  // Wait
    pass(8s);
    EXPECT_EQ(m_host.dialogs.size(), 1u);
    pass(6s);
    ASSERT_EQ(m_host.dialogs.size(), 2u);
    // Reload is carried out by ending the page's process, the same operation that a hung output
    // gets without a question.
    m_host.dialogs[1].second(1);  // Reload
    EXPECT_EQ(std::ranges::count(main()->operations, "end_page_process"), 1);
}

TEST_F(page_watch_test, a_page_with_its_own_dialog_open_is_not_taken_for_hung) {
    main()->hung = true;
    main()->dialog_open = true;
    pass(60s);
    EXPECT_TRUE(m_host.dialogs.empty());
    // Counted from when the dialog has gone.
    main()->dialog_open = false;
    // If the 60 s behind the dialog counted, the question would come at once. None after 8 s, and
    // one by 14 s, shows that the count began when the dialog closed.
    pass(8s);
    EXPECT_TRUE(m_host.dialogs.empty());
    pass(6s);
    EXPECT_EQ(m_host.dialogs.size(), 1u);
}

// Timings other than the program's are the ones that count: a probe every
// interval, and a page taken for hung at its limit.
TEST(page_watch_timings, a_watch_given_its_own_timings_probes_and_acts_by_them) {
    fake_host host;
    ASSERT_TRUE(build_output_window(host, "audience"));
    page_watch watch(host, [&host] { return start + host.loop().now(); }, {.interval = 250ms, .hang_after = 1500ms});
    fake_window* output = host.fake("output-audience");
    // Set before the watch starts, so that the very first probe already goes unanswered.
    output->hung = true;
    watch.start();
    const auto pass = [&host](int intervals) {
        for (int i = 0; i < intervals; ++i) {
            host.loop().advance(250ms);
            host.loop().run_ready();
        }
    };
    // Probed at 0.25 s, 0.5 s, ... 1.5 s; unanswered since the first.
    pass(6);
    EXPECT_EQ(output->held_probes.size(), 6u);
    EXPECT_TRUE(std::ranges::find(output->operations, "end_page_process") == output->operations.end());
    // At 1.5 s the first probe, sent at 0.25 s, has waited 1.25 s. The seventh step reaches 1.75 s
    // and a wait of exactly 1.5 s, so reaching the limit is enough; it need not be passed.
    pass(1);
    EXPECT_EQ(std::ranges::count(output->operations, "end_page_process"), 1);
}

}  // namespace
}  // namespace halvane::app

// Stage and audience outputs under real Wayland compositors whose monitors
// come and go: mutter headless, which moves full-screen windows to its primary
// monitor on every monitor change and reuses monitor names, and sway nested in
// a headless sway, whose outputs really go away and whose names count up.
// Run by scripts/wayland_test.sh as an ordinary user, once per compositor;
// skipped without one.
#include <cstdio>

#include "wayland_fixture.hpp"

namespace halvane::testing {
namespace {

using json = nlohmann::json;

class wayland_outputs : public wayland_fixture {};

TEST_F(wayland_outputs, outputs_hold_their_monitors_as_monitors_come_and_go) {
    ASSERT_NO_FATAL_FAILURE(open_both());
    EXPECT_TRUE(main_window()->is_visible());

    // A third monitor plugged and unplugged (mutter moves the stage to its
    // primary monitor each time, and the program sends it back); then the
    // stage's monitor unplugged, and a monitor plugged again.
    const auto round = cycle();
    ASSERT_TRUE(round.ok) << round.failure;
    std::printf("[wayland %s] the compositor kept the stage off its monitor %lld ms at most (-1: never moved it)\n",
                m_display.compositor().c_str(), round.moved_back_ms);
    if (m_display.compositor() == "mutter") {
        // mutter reuses the name: the stage went back there by itself.
        EXPECT_TRUE(round.came_back);
    } else {
        // sway counts names up: the stage waited until opened on the new one.
        EXPECT_TRUE(round.stayed_waiting);
    }

    // Unplugged again and left so: the program keeps running, the stage is
    // hidden and reported waiting.
    ASSERT_TRUE(m_display.unplug(m_names[1]));
    ASSERT_TRUE(wait_for([&] { return status("stage")["waiting"] == true; }, 10s));
    EXPECT_EQ(status("stage"), (json{{"kind", "stage"},
                                     {"open", true},
                                     {"visible", false},
                                     {"screen", nullptr},
                                     {"screenName", m_names[1]},
                                     {"waiting", true}}));
    EXPECT_FALSE(host().find_window("output-stage")->is_visible());
    // mutter may move the audience to its primary monitor on the change for a
    // moment; the program sends it back.
    EXPECT_TRUE(wait_for([&] { return on_monitor("audience", m_names[0]); }, 10s));

    // Closing the main window ends it all.
    main_window()->close();
    EXPECT_TRUE(wait_for([&] {
        return !host().find_window("output-stage") && !host().find_window("output-audience") && !main_window();
    }));
}

// Any window with a web view, full screen on a monitor that is unplugged:
// GTK 4.8 tells its surface left a monitor it no longer knows, with no
// monitor, and WebKitGTK 2.50 aborted on that under mutter. The main window
// is not hidden by the program as an output is, so it meets that case.
TEST_F(wayland_outputs, a_web_view_full_screen_on_a_monitor_that_goes_survives) {
    const auto third = m_display.plug(1280, 720);
    ASSERT_TRUE(third);
    ASSERT_TRUE(wait_for([&] { return host().monitors().size() == 3 && names_known(); }));
    shell::monitor target;
    for (const auto& m : host().monitors())
        if (m.connector == *third) target = m;
    ASSERT_TRUE(main_window()->fullscreen_on(target));
    ASSERT_TRUE(wait_for([&] {
        const auto on = main_window()->current_monitor();
        return main_window()->is_fullscreen() && on && on->connector == *third;
    }));
    ASSERT_TRUE(m_display.unplug(*third));
    ASSERT_TRUE(wait_for([&] { return host().monitors().size() == 2; }));
    iterate_for(1s);  // the leave comes within a few milliseconds of the removal
    EXPECT_EQ(eval(main_window(), "return 6 * 7"), 42) << "the program and its page still answer";
}

TEST_F(wayland_outputs, repeated_cables) {
    ASSERT_NO_FATAL_FAILURE(open_both());
    for (int i = 0; i < 3; ++i) {
        const auto round = cycle();
        ASSERT_TRUE(round.ok) << "round " << i << ": " << round.failure;
    }
}

}  // namespace
}  // namespace halvane::testing

// Stage and audience outputs under real Wayland compositors whose monitors
// come and go: mutter headless, which moves full-screen windows to its primary
// monitor on every monitor change and reuses monitor names, and sway nested in
// a headless sway, whose outputs really go away and whose names count up.
// Run by scripts/wayland_test.sh as an ordinary user, once per compositor
// (HALVANE_TEST_COMPOSITOR); skipped without one. Each case starts its own
// compositor.
//
// Where a window is: under sway the compositor's own tree says (output,
// full screen, visible); under mutter, which has no such list, the monitors
// that the compositor says the window's surface has entered, and its
// full-screen state, as GDK receives them.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bridge_fixture.hpp"
#include "wayland_display.hpp"

namespace halvane::testing {
namespace {

using json = nlohmann::json;
using clock_type = std::chrono::steady_clock;

long long ms_since(clock_type::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count();
}

class wayland_outputs : public bridge_fixture {
protected:
    void SetUp() override {
        const auto compositor = wayland_display::wanted();
        if (compositor.empty()) GTEST_SKIP() << "no compositor asked for (scripts/wayland_test.sh runs these)";
        bridge_fixture::SetUp();
        const auto failure = m_display.start(compositor);
        ASSERT_TRUE(failure.empty()) << failure;
        // Two monitors to begin with: mutter has its fixed one, sway two.
        if (compositor == "mutter") {
            const auto second = m_display.plug(1280, 1024);
            ASSERT_TRUE(second) << "no second monitor";
        }
        m_names = m_display.outputs();
        ASSERT_EQ(m_names.size(), 2u);
        ASSERT_NO_FATAL_FAILURE(start_program());
        ASSERT_TRUE(wait_for([&] { return host().monitors().size() == 2 && names_known(); }));
        ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page("app.halvane.test")));
    }

    void TearDown() override {
        if (wayland_display::wanted().empty()) return;
        m_follow.reset();
        bridge_fixture::TearDown();
        m_display.stop();
    }

    bool names_known() {
        for (const auto& m : host().monitors())
            if (m.connector.empty() || m.geometry.width == 0) return false;
        return true;
    }

    std::expected<json, std::string> command(const std::string& name, const json& args = json::object()) {
        return invoke(main_window(), name, args);
    }

    json status(const std::string& kind) {
        auto report = command("screens_outputs");
        EXPECT_TRUE(report) << report.error();
        return report ? (*report)[kind == "audience" ? 0 : 1] : json();
    }

    // The output is shown, full screen, on the monitor with this name, as
    // the compositor tells.
    bool on_monitor(const std::string& kind, const std::string& name) {
        auto* w = host().find_window("output-" + kind);
        if (!w || !w->is_visible() || !w->is_fullscreen()) return false;
        const auto monitor = w->current_monitor();
        if (!monitor || monitor->connector != name) return false;
        if (m_display.compositor() != "sway") return true;
        const std::string title = kind == "stage" ? "Halvane Stage" : "Halvane Audience";
        const auto windows = m_display.windows();
        for (const auto& window : windows)
            if (window["title"] == title) return window["output"] == name && window["fullscreen"] == true;
        return false;
    }

    bool both_in_place() { return on_monitor("stage", m_names[1]) && on_monitor("audience", m_names[0]); }

    // Both outputs on their monitors, and still there a second later: the
    // compositor's own moves come after the change that caused them.
    void expect_both_in_place(const char* what) {
        const auto start = clock_type::now();
        ASSERT_TRUE(wait_for([&] { return both_in_place(); }, 10s)) << what;
        const long long took = ms_since(start);
        iterate_for(1s);
        ASSERT_TRUE(wait_for([&] { return both_in_place(); }, 10s)) << what << ", a second later";
        std::printf("[wayland %s] %s: in place after %lld ms\n", m_display.compositor().c_str(), what, took);
    }

    void iterate_for(std::chrono::milliseconds span) {
        const auto until = clock_type::now() + span;
        wait_for([&] { return clock_type::now() >= until; }, span + 1s);
    }

    void open_both() {
        ASSERT_TRUE(command("screens_open_output", {{"kind", "stage"}, {"screen", m_names[1]}}));
        ASSERT_TRUE(command("screens_open_output", {{"kind", "audience"}, {"screen", m_names[0]}}));
        ASSERT_NO_FATAL_FAILURE(expect_both_in_place("opened"));
    }

    // Each time the compositor says the stage came onto or left a monitor:
    // when, and whether it is on its own monitor then.
    void follow_stage() {
        m_stage_moves.clear();
        m_shown_elsewhere.reset();
        m_follow = host().on_window_monitors_changed([this](const std::string& label) {
            if (label != "output-stage") return;
            auto* w = host().find_window(label);
            const auto on = w->current_monitor();
            m_stage_moves.push_back({clock_type::now(), on && on->connector == m_names[1]});
            if (on && on->connector != m_names[1] && w->is_visible() && !m_shown_elsewhere)
                m_shown_elsewhere = clock_type::now();
        });
    }
    // The longest span from the stage leaving its monitor to its coming back.
    long long longest_away() {
        long long longest = -1;
        std::optional<clock_type::time_point> left;
        for (const auto& [when, own] : m_stage_moves) {
            if (!own && !left) left = when;
            if (own && left) {
                longest = std::max(longest, static_cast<long long>(
                                                std::chrono::duration_cast<std::chrono::milliseconds>(when - *left)
                                                    .count()));
                left.reset();
            }
        }
        return longest;
    }

    wayland_display m_display;
    std::vector<std::string> m_names;
    shell::connection m_follow;
    std::vector<std::pair<clock_type::time_point, bool>> m_stage_moves;
    std::optional<clock_type::time_point> m_shown_elsewhere;
};

TEST_F(wayland_outputs, outputs_hold_their_monitors_as_monitors_come_and_go) {
    ASSERT_NO_FATAL_FAILURE(open_both());
    EXPECT_TRUE(main_window()->is_visible());

    // A third monitor plugged and unplugged: mutter moves the stage to its
    // primary monitor each time, and the program sends it back.
    follow_stage();
    const auto third = m_display.plug(1280, 720);
    ASSERT_TRUE(third);
    ASSERT_NO_FATAL_FAILURE(expect_both_in_place("third monitor plugged"));
    ASSERT_TRUE(m_display.unplug(*third));
    ASSERT_NO_FATAL_FAILURE(expect_both_in_place("third monitor unplugged"));
    std::printf("[wayland %s] the stage moved off its monitor by the compositor: back after %lld ms at most "
                "(-1: never moved)\n",
                m_display.compositor().c_str(), longest_away());
    m_follow.reset();

    // The stage's monitor unplugged: the program keeps running, the stage is
    // hidden and waits.
    follow_stage();
    const auto unplugged = clock_type::now();
    ASSERT_TRUE(m_display.unplug(m_names[1]));
    ASSERT_TRUE(wait_for([&] { return !host().find_window("output-stage")->is_visible(); }, 10s));
    const auto hidden = clock_type::now();
    m_follow.reset();
    std::printf("[wayland %s] stage's monitor unplugged: hidden %lld ms after the compositor removed it; "
                "shown on another monitor before that: %s\n",
                m_display.compositor().c_str(), ms_since(unplugged),
                m_shown_elsewhere ? (std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        hidden - *m_shown_elsewhere)
                                                        .count()) +
                                     " ms at most")
                                        .c_str()
                                  : "never");
    ASSERT_TRUE(wait_for([&] { return status("stage")["waiting"] == true; }, 10s));
    EXPECT_EQ(status("stage"), (json{{"kind", "stage"}, {"open", true}, {"visible", false}, {"screen", nullptr},
                                     {"screenName", m_names[1]}, {"waiting", true}}));
    ASSERT_TRUE(wait_for([&] { return on_monitor("audience", m_names[0]); }, 10s));

    // A monitor plugged again: under mutter it has the same name and the
    // stage goes back full screen there; sway gives it a new name, and the
    // stage stays waiting until it is opened there.
    const auto back = m_display.plug(1280, 1024);
    ASSERT_TRUE(back);
    if (*back == m_names[1]) {
        ASSERT_NO_FATAL_FAILURE(expect_both_in_place("the stage's monitor back"));
    } else {
        iterate_for(1500ms);  // every chance to wrongly show up there
        EXPECT_FALSE(host().find_window("output-stage")->is_visible());
        EXPECT_EQ(status("stage")["waiting"], true);
        ASSERT_TRUE(command("screens_open_output", {{"kind", "stage"}, {"screen", *back}}));
        m_names[1] = *back;
        ASSERT_NO_FATAL_FAILURE(expect_both_in_place("opened on the new monitor"));
    }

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

// Unplug and plug back the stage's monitor N times (HALVANE_WAYLAND_CYCLES,
// default 3) and count how often the stage came back, or stayed waiting where
// the monitor came back under another name. bench/screens/wayland_cycles.sh
// runs it with N = 20 for the figure.
TEST_F(wayland_outputs, unplug_and_replug_cycles) {
    const char* asked = std::getenv("HALVANE_WAYLAND_CYCLES");
    const int cycles = asked ? std::atoi(asked) : 3;
    ASSERT_NO_FATAL_FAILURE(open_both());
    int came_back = 0, stayed_waiting = 0;
    long long slowest = 0;
    for (int i = 0; i < cycles; ++i) {
        ASSERT_TRUE(m_display.unplug(m_names[1]));
        ASSERT_TRUE(wait_for([&] { return status("stage")["waiting"] == true; }, 10s)) << "cycle " << i;
        const auto plugged = clock_type::now();
        const auto back = m_display.plug(1280, 1024);
        ASSERT_TRUE(back) << "cycle " << i;
        if (*back == m_names[1]) {
            ASSERT_TRUE(wait_for([&] { return both_in_place(); }, 10s)) << "cycle " << i;
            slowest = std::max(slowest, ms_since(plugged));
            ++came_back;
        } else {
            iterate_for(500ms);
            EXPECT_EQ(status("stage")["waiting"], true) << "cycle " << i;
            ++stayed_waiting;
            ASSERT_TRUE(command("screens_open_output", {{"kind", "stage"}, {"screen", *back}}));
            m_names[1] = *back;
            ASSERT_TRUE(wait_for([&] { return both_in_place(); }, 10s)) << "cycle " << i;
        }
    }
    std::printf("[wayland %s] %d cycles: %d came back (slowest %lld ms from the plug), %d stayed waiting\n",
                m_display.compositor().c_str(), cycles, came_back, slowest, stayed_waiting);
}

}  // namespace
}  // namespace halvane::testing

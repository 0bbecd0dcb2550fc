/*
 * Runs the program under a compositor, plugs and unplugs its monitors, and measures how the two
 * outputs follow. The two entries of m_names tie it together: the audience belongs on the first
 * and the stage on the second, and both the placement checks and the move recorder compare against
 * them. Call open_both before cycle, since cycle expects both outputs to exist. cycle leaves two
 * monitors behind and m_names up to date when it succeeds, so it can be repeated.
 */
#include "wayland_fixture.hpp"

#include <cstdio>

namespace halvane::testing {

using json = nlohmann::json;

void wayland_fixture::SetUp() {
    const auto compositor = wayland_display::wanted();
    // The skip returns before anything is started, which is why TearDown makes the same test and
    // leaves early.
    if (compositor.empty()) GTEST_SKIP() << "no compositor asked for (scripts/wayland_test.sh runs these)";
    bridge_fixture::SetUp();
    const auto failure = m_display.start(compositor);
    ASSERT_TRUE(failure.empty()) << failure;
    // Two monitors to begin with: mutter has its fixed one, sway two.
    if (compositor == "mutter") {
        ASSERT_TRUE(m_display.plug(1280, 1024)) << "no second monitor";
    }
    m_names = m_display.outputs();
    ASSERT_EQ(m_names.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(wait_for([&] { return host().monitors().size() == 2 && names_known(); }));
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page("app.halvane.test")));
}

void wayland_fixture::TearDown() {
    if (wayland_display::wanted().empty()) return;
    // Disconnected before the base teardown because the handler uses `this` and host().
    m_follow.reset();
    bridge_fixture::TearDown();
    m_display.stop();
}

// A monitor can be listed before its name or size is filled in. An empty list also gives true, so
// callers check the number of monitors as well.
bool wayland_fixture::names_known() {
    for (const auto& m : host().monitors())
        if (m.connector.empty() || m.geometry.width == 0) return false;
    return true;
}

json wayland_fixture::status(const std::string& kind) {
    auto report = command("screens_outputs");
    EXPECT_TRUE(report) << report.error();
    return report ? (*report)[kind == "audience" ? 0 : 1] : json();
}

// The program's own view must agree first. Under sway the compositor's window list must then
// confirm it, and a title missing from that list counts as not in place.
bool wayland_fixture::on_monitor(const std::string& kind, const std::string& name) {
    auto* w = host().find_window("output-" + kind);
    if (!w || !w->is_visible() || !w->is_fullscreen()) return false;
    const auto monitor = w->current_monitor();
    if (!monitor || monitor->connector != name) return false;
    if (m_display.compositor() != "sway") return true;
    const std::string title = kind == "stage" ? "Halvane Stage" : "Halvane Audience";
    for (const auto& window : m_display.windows())
        if (window["title"] == title) return window["output"] == name && window["fullscreen"] == true;
    return false;
}

std::optional<long long> wayland_fixture::both_in_place_after(const char* what) {
    const auto start = clock_type::now();
    if (!wait_for([&] { return both_in_place(); }, 10s)) return std::nullopt;
    // Taken before the settling second, so that pause is not part of the result.
    const long long took = ms_between(start, clock_type::now());
    iterate_for(1s);
    if (!wait_for([&] { return both_in_place(); }, 10s)) return std::nullopt;
    std::printf("[wayland %s] %s: in place after %lld ms\n", m_display.compositor().c_str(), what, took);
    return took;
}

void wayland_fixture::iterate_for(std::chrono::milliseconds span) {
    const auto until = clock_type::now() + span;
    // The limit is a second longer than the span, so the condition ends the wait and not the
    // timeout.
    wait_for([&] { return clock_type::now() >= until; }, span + 1s);
}

void wayland_fixture::open_both() {
    ASSERT_TRUE(command("screens_open_output", {{"kind", "stage"}, {"screen", m_names[1]}}));
    ASSERT_TRUE(command("screens_open_output", {{"kind", "audience"}, {"screen", m_names[0]}}));
    ASSERT_TRUE(both_in_place_after("opened"));
}

void wayland_fixture::follow_stage() {
    m_stage_moves.clear();
    m_shown_elsewhere.reset();
    m_follow = host().on_window_monitors_changed([this](const std::string& label) {
        if (label != "output-stage") return;
        auto* w = host().find_window(label);
        const auto on = w->current_monitor();
        // Being on no monitor at all also counts as away from its own.
        const bool own = on && on->connector == m_names[1];
        m_stage_moves.push_back({clock_type::now(), own});
        // Only the first sighting on another monitor while visible is kept, so the later span runs
        // from the earliest moment.
        if (on && !own && w->is_visible() && !m_shown_elsewhere) m_shown_elsewhere = clock_type::now();
    });
}

// Repeated reports of being away keep the first time. Away at 100 ms, away at 150, back at 400
// gives 300. A leave with no return is not counted, so it alone gives -1.
long long wayland_fixture::longest_away() const {
    long long longest = -1;
    std::optional<clock_type::time_point> left;
    for (const auto& [when, own] : m_stage_moves) {
        if (!own && !left) left = when;
        if (own && left) {
            longest = std::max(longest, ms_between(*left, when));
            left.reset();
        }
    }
    return longest;
}

wayland_fixture::cycle_result wayland_fixture::cycle() {
    cycle_result r;
    // Drops the handler on every failure, so a failed round stops recording.
    auto fail = [&](std::string why) {
        r.failure = std::move(why);
        m_follow.reset();
        return r;
    };
    follow_stage();
    const auto third = m_display.plug(1280, 720);
    if (!third) return fail("the third monitor did not come");
    if (!both_in_place_after("third monitor plugged")) return fail("not in place after the third monitor came");
    if (!m_display.unplug(*third)) return fail("the third monitor did not go");
    if (!both_in_place_after("third monitor unplugged")) return fail("not in place after the third monitor went");
    r.moved_back_ms = longest_away();

    // Clears the records of the first half, so moved_back_ms had to be read before this.
    follow_stage();
    const auto unplugged = clock_type::now();
    if (!m_display.unplug(m_names[1])) return fail("the stage's monitor did not go");
    if (!wait_for([&] { return !host().find_window("output-stage")->is_visible(); }, 10s))
        return fail("the stage was not hidden");
    const auto hidden = clock_type::now();
    // Stops recording once the stage is hidden. First seen elsewhere at 20 ms and hidden at 65
    // gives shown_elsewhere_ms 45; never seen elsewhere leaves it at -1.
    m_follow.reset();
    if (m_shown_elsewhere) r.shown_elsewhere_ms = ms_between(*m_shown_elsewhere, hidden);
    std::printf("[wayland %s] stage's monitor unplugged: hidden %lld ms after the compositor removed it\n",
                m_display.compositor().c_str(), ms_between(unplugged, hidden));
    if (!wait_for([&] { return status("stage")["waiting"] == true; }, 10s)) return fail("the stage is not waiting");
    if (!wait_for([&] { return on_monitor("audience", m_names[0]); }, 10s)) return fail("the audience moved");

    const auto back = m_display.plug(1280, 1024);
    if (!back) return fail("the monitor did not come back");
    // The program can act once GTK lists the monitor with its name and size.
    if (!wait_for([&] { return host().monitors().size() == 2 && names_known(); }, 10s))
        return fail("GTK did not see the monitor come back");
    const auto plugged = clock_type::now();
    // The returned monitor's name decides what is right: under the old name the stage must come
    // back by itself, under a new one it must stay hidden and waiting until opened there.
    if (*back == m_names[1]) {
        if (!wait_for([&] { return both_in_place(); }, 10s)) return fail("the stage did not come back");
        r.back_ms = ms_between(plugged, clock_type::now());
        r.came_back = true;
    } else {
        iterate_for(1s);  // every chance to show up there wrongly
        if (host().find_window("output-stage")->is_visible() || status("stage")["waiting"] != true)
            return fail("the stage did not wait for a monitor of another name");
        r.stayed_waiting = true;
        // The operator opens it on the new monitor.
        if (!command("screens_open_output", {{"kind", "stage"}, {"screen", *back}})) return fail("cannot open there");
        // both_in_place, the move handler and the next cycle's unplug all go by this name, so it
        // must change before the wait below.
        m_names[1] = *back;
        if (!wait_for([&] { return both_in_place(); }, 10s)) return fail("not placed on the new monitor");
    }
    r.ok = true;
    return r;
}

}  // namespace halvane::testing

// Stage and audience outputs on real screens that come and go: Xvnc adds and
// removes its outputs as a projector's cable would, and openbox manages the
// windows.
#include <gio/gio.h>

#include <cstdio>

#include "screens_fixture.hpp"

namespace halvane::testing {
namespace {

using json = nlohmann::json;
using reply = std::expected<json, std::string>;

const screen_rect first{0, 0, 1920, 1080};
const screen_rect second{1920, 0, 1280, 1024};

std::string id_of(const screen_rect& s, const std::string& name) {
    return name + "|" + std::to_string(s.x) + "," + std::to_string(s.y) + "|" + std::to_string(s.width) + "x" +
           std::to_string(s.height);
}

class screens_outputs : public screens_fixture {
protected:
    void SetUp() override {
        screens_fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(plug({first, second}));
        ASSERT_NO_FATAL_FAILURE(start_program());
        // The hosted web app's page drives the outputs.
        ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page("app.halvane.test")));
    }

    json stage_status() {
        auto report = command("screens_outputs");
        EXPECT_TRUE(report) << report.error();
        return report ? (*report)[1] : json();
    }

    // True for a value; prints the rejection otherwise.
    static ::testing::AssertionResult expect_reply(const reply& r) {
        if (r) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "rejected: " << r.error();
    }

    void report(const char* what, std::chrono::milliseconds took) {
        std::printf("[screens] %s: %lld ms\n", what, static_cast<long long>(took.count()));
    }
};

TEST_F(screens_outputs, outputs_stay_full_screen_on_their_screens_as_screens_come_and_go) {
    const auto listed = command("screens_list");
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0]["id"], id_of(first, "VNC-0"));
    EXPECT_EQ((*listed)[1]["id"], id_of(second, "VNC-1"));

    // Stage on the second screen by identifier, audience on the first by name.
    const auto stage = command("screens_open_output", {{"kind", "stage"}, {"screen", id_of(second, "VNC-1")}});
    ASSERT_TRUE(stage) << stage.error();
    EXPECT_EQ((*stage)["screen"]["name"], "VNC-1");
    ASSERT_TRUE(expect_reply(command("screens_open_output", {{"kind", "audience"}, {"screen", "VNC-0"}})));
    ASSERT_TRUE(wait_until_covers("Halvane Stage", second));
    ASSERT_TRUE(wait_until_covers("Halvane Audience", first));
    EXPECT_TRUE(inspect("Halvane Stage")->undecorated);
    EXPECT_TRUE(inspect("Halvane Audience")->undecorated);
    EXPECT_TRUE(wait_for([&] { return active_window_name() == "Halvane"; })) << active_window_name();
    // Its own page, not the blank one it starts with.
    ASSERT_TRUE(wait_for([&] {
        const auto page =
            try_eval(host().find_window("output-stage"), "return location.pathname + ' ' + document.readyState", 2s);
        return page && *page == "\"/present/stage complete\"";
    }));
    eval(host().find_window("output-stage"), "window.kept = true; return true");

    // Unplugged: hidden, and reported waiting.
    auto started = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(plug({first}));
    ASSERT_TRUE(wait_for([&] {
        const auto w = inspect("Halvane Stage");
        return w && !w->mapped && stage_status()["waiting"] == true;
    }));
    report("unplug to hidden and waiting",
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started));
    EXPECT_EQ(stage_status(), (json{{"kind", "stage"},
                                    {"open", true},
                                    {"visible", false},
                                    {"screen", nullptr},
                                    {"screenName", "VNC-1"},
                                    {"waiting", true}}));

    // Plugged back below the first screen at another resolution.
    const screen_rect below{0, 1080, 1280, 720};
    ASSERT_NO_FATAL_FAILURE(plug({first, below}));
    const auto back = wait_until_covers("Halvane Stage", below);
    ASSERT_TRUE(back);
    report("replug to full screen", *back);
    EXPECT_EQ(stage_status()["screen"], id_of(below, "VNC-1"));
    EXPECT_TRUE(wait_for([&] { return active_window_name() == "Halvane"; })) << active_window_name();

    // Rearranged so that the stage window's place is now on the first screen.
    const screen_rect first_below{0, 720, 1920, 1080};
    const screen_rect above{0, 0, 1280, 720};
    ASSERT_NO_FATAL_FAILURE(plug({first_below, above}));
    const auto put_back = wait_until_covers("Halvane Stage", above);
    ASSERT_TRUE(put_back);
    report("rearranged to put back", *put_back);
    ASSERT_TRUE(wait_until_covers("Halvane Audience", first_below));

    // Opened again on the other screen: the same window moves, its page kept.
    ASSERT_TRUE(expect_reply(command("screens_open_output", {{"kind", "stage"}, {"screen", "VNC-0"}})));
    ASSERT_TRUE(wait_until_covers("Halvane Stage", first_below));
    EXPECT_EQ(eval(host().find_window("output-stage"), "return window.kept === true"), true);

    EXPECT_EQ(command("screens_close_output", {{"kind", "Stage"}}),
              reply(std::unexpected(std::string("Unknown output (use audience or stage)."))));

    // Closing the main window closes both outputs.
    main_window()->close();
    EXPECT_TRUE(wait_for([&] {
        return !host().find_window("output-stage") && !host().find_window("output-audience") && !main_window();
    }));
}

// A new output shows on its own screen only: on the operator's screen it
// would cover their window, and a click on it meanwhile would be lost.
TEST_F(screens_outputs, a_new_output_appears_on_its_own_screen_and_nowhere_else) {
    const auto inside = [](const screen_rect& g, const screen_rect& s) {
        return g.x >= s.x && g.y >= s.y && g.x + g.width <= s.x + s.width && g.y + g.height <= s.y + s.height;
    };
    std::vector<screen_rect> elsewhere;
    // Every look from the open on: until it covers its screen, and then for
    // a second and a half more, which holds the half second that the program
    // waits after a placing and the start of a placing that would follow it.
    const auto look = [&] {
        const auto w = inspect("Halvane Stage");
        if (w && w->mapped && !inside(w->geometry, second)) elsewhere.push_back(w->geometry);
        return covers(w, second);
    };
    ASSERT_TRUE(expect_reply(command("screens_open_output", {{"kind", "stage"}, {"screen", "VNC-1"}})));
    ASSERT_TRUE(wait_for(look, 15s));
    wait_for(
        [&] {
            look();
            return false;
        },
        1500ms);
    for (const auto& g : elsewhere)
        ADD_FAILURE() << "shown at " << g.x << "," << g.y << " " << g.width << "x" << g.height;
    EXPECT_TRUE(wait_until_covers("Halvane Stage", second, 1s));
}

TEST_F(screens_outputs, a_restart_shows_no_output_and_closing_what_is_not_open_is_fine) {
    ASSERT_TRUE(expect_reply(command("screens_open_output", {{"kind", "stage"}, {"screen", "VNC-1"}})));
    ASSERT_TRUE(wait_until_covers("Halvane Stage", second));
    EXPECT_EQ(command("screens_close_output", {{"kind", "audience"}}), reply(json(nullptr)));

    stop_program();
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page("app.halvane.test")));
    // Give a stray output every chance to appear before looking.
    ASSERT_TRUE(wait_for([&] { return active_window_name() == "Halvane"; }));
    EXPECT_EQ(host().find_window("output-stage"), nullptr);
    const auto w = inspect("Halvane Stage");
    EXPECT_TRUE(!w || !w->mapped);
    EXPECT_EQ(command("screens_outputs")->at(1)["open"], false);
}

TEST_F(screens_outputs, an_output_is_black_while_the_service_is_away_and_keeps_to_its_own_page) {
    set_service_reachable(false);
    ASSERT_TRUE(expect_reply(command("screens_open_output", {{"kind", "audience"}, {"screen", "VNC-1"}})));
    ASSERT_TRUE(wait_until_covers("Halvane Audience", second));
    auto* audience = host().find_window("output-audience");
    ASSERT_NE(audience, nullptr);
    // Black, not an error page.
    EXPECT_TRUE(wait_for([&] {
        auto colour = try_eval(audience, "return getComputedStyle(document.body).backgroundColor", 2s);
        return colour && *colour == "\"rgb(0, 0, 0)\"";
    }));
    // The service answers again: the page comes by itself.
    set_service_reachable(true);
    EXPECT_TRUE(wait_for(
        [&] {
            return audience->title() == "Output audience" ||
                   eval(audience, "return document.title") == "Output audience";
        },
        20s));

    // Its page may call no command, and opens no window: not even the
    // browser, which nobody at the projector could use.
    EXPECT_EQ(invoke(audience, "screens_list"),
              reply(std::unexpected(std::string("This page may not call that command."))));
    eval(audience, "window.open('https://example.org/elsewhere'); return true");
    wait_for([] { return false; }, 500ms);
    EXPECT_TRUE(opened_with_system().empty());

    // The Window menu's "Close Outputs" closes every output.
    g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()), "menu",
                                   g_variant_new_string("close-outputs"));
    EXPECT_TRUE(wait_for([&] { return !host().find_window("output-audience"); }));
}

}  // namespace
}  // namespace halvane::testing

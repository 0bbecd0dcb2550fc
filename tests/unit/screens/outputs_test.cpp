// The output windows on the fake host, with the virtual clock: the commands,
// the placement steps and their pauses, the watcher's rounds as screens come
// and go, and the window-destroyed handler.
#include "screens/outputs.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "fake_host.hpp"

namespace halvane::screens {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using testing::fake_host;
using testing::fake_window;

shell::monitor monitor(std::string name, int x, int y, int width, int height) {
    shell::monitor m;
    m.connector = std::move(name);
    m.geometry = {x, y, width, height};
    return m;
}

const shell::monitor left = monitor("VNC-0", 0, 0, 1920, 1080);
const shell::monitor right = monitor("VNC-1", 1920, 0, 1280, 1024);

// The status of an output that is not open and waits for no screen.
json closed(const char* kind) {
    return {{"kind", kind},      {"open", false},         {"visible", false},
            {"screen", nullptr}, {"screenName", nullptr}, {"waiting", false}};
}

class outputs_test : public ::testing::Test {
protected:
    void SetUp() override {
        m_host.set_monitors({left, right});
        shell::window_options main_options;
        main_options.label = "main";
        main_options.role = shell::window_role::main;
        ASSERT_TRUE(m_host.build_window(main_options));
        m_outputs = std::make_unique<outputs>(m_host, [this](std::string_view kind) {
            ++m_built;
            shell::window_options options;
            options.label = output_label(kind);
            options.role = shell::window_role::output;
            options.title = output_title(kind);
            options.start_hidden = true;
            return m_host.build_window(options);
        });
    }

    json report() {
        auto r = m_outputs->report();
        EXPECT_TRUE(r);
        return r ? *r : json();
    }
    json status(std::string_view kind) { return report()[kind == "audience" ? 0 : 1]; }
    fake_window* stage() { return m_host.fake("output-stage"); }
    // The last operation of a window.
    static std::string last(fake_window* w) { return w->operations.empty() ? "" : w->operations.back(); }
    void advance(std::chrono::milliseconds by) {
        m_host.loop().advance(by);
        m_host.loop().run_ready();
    }

    fake_host m_host;
    std::unique_ptr<outputs> m_outputs;
    int m_built = 0;
};

TEST_F(outputs_test, opening_places_a_hidden_window_full_screen_then_gives_the_focus_back) {
    const auto opened = m_outputs->open("stage", "VNC-1|1920,0|1280x1024");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ((*opened)["kind"], "stage");
    EXPECT_EQ((*opened)["screen"]["id"], "VNC-1|1920,0|1280x1024");
    ASSERT_NE(stage(), nullptr);
    // Moved and sized while still hidden; nothing is shown before the pause.
    EXPECT_EQ(stage()->operations, (std::vector<std::string>{"move_to 1920,0", "resize 1280x1024"}));
    EXPECT_FALSE(stage()->is_visible());
    advance(149ms);
    EXPECT_FALSE(stage()->is_visible());
    advance(1ms);
    EXPECT_EQ(stage()->operations,
              (std::vector<std::string>{"move_to 1920,0", "resize 1280x1024", "fullscreen_on VNC-1", "show"}));
    EXPECT_EQ(last(m_host.fake("main")), "focus");
    EXPECT_EQ(status("stage"), (json{{"kind", "stage"},
                                     {"open", true},
                                     {"visible", true},
                                     {"screen", "VNC-1|1920,0|1280x1024"},
                                     {"screenName", "VNC-1"},
                                     {"waiting", false}}));
    EXPECT_EQ(status("audience"), closed("audience"));
    // By name too; the page's text is looked up as an identifier first.
    ASSERT_TRUE(m_outputs->open("audience", "VNC-0"));
    EXPECT_EQ(status("audience")["screen"], "VNC-0|0,0|1920x1080");
}

TEST_F(outputs_test, an_output_the_operator_clicked_keeps_the_keyboard_when_placing_ends_after_the_click) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    advance(150ms);
    fake_window* main = m_host.fake("main");
    ASSERT_EQ(last(main), "focus");
    main->operations.clear();

    // The operator clicks the stage while the audience is still being placed
    // and while the compositor moves the stage: neither takes the keyboard
    // from the stage.
    stage()->operator_clicked = true;
    ASSERT_TRUE(m_outputs->open("audience", "VNC-0"));
    advance(150ms);
    advance(500ms);  // both settled
    stage()->reports_position = false;
    m_host.compositor_moves("output-stage", left);
    advance(0ms);
    EXPECT_EQ(last(stage()), "fullscreen_on VNC-1");
    EXPECT_TRUE(m_host.fake("output-audience")->is_visible());
    EXPECT_TRUE(main->operations.empty()) << main->operations.front();

    // Once the focus is elsewhere again, a placing that ends gives it back to
    // the main window as before.
    stage()->operator_clicked = false;
    m_host.compositor_moves("output-stage", left);
    advance(0ms);
    EXPECT_EQ(last(main), "focus");
}

TEST_F(outputs_test, refusals) {
    struct row {
        const char* kind;
        const char* screen;
        std::string_view error;
    };
    const row rows[] = {
        {"Stage", "VNC-0", unknown_output_text},
        {"", "VNC-0", unknown_output_text},
        {"stage", "VNC-9", screen_gone_text},
        {"stage", "vnc-0", screen_gone_text},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.kind) + " on " + r.screen);
        EXPECT_EQ(m_outputs->open(r.kind, r.screen), shell::command_reply(std::unexpected(std::string(r.error))));
    }
    EXPECT_EQ(m_built, 0) << "no window for a refused open";
    EXPECT_EQ(m_outputs->close("Stage"), shell::command_reply(std::unexpected(std::string(unknown_output_text))));
    EXPECT_EQ(m_outputs->close("stage"), shell::command_reply(json(nullptr))) << "closing what is not open";
}

TEST_F(outputs_test, opening_again_moves_the_same_window) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    advance(150ms);
    stage()->operations.clear();
    ASSERT_TRUE(m_outputs->open("stage", "VNC-0"));
    EXPECT_EQ(m_built, 1) << "no second window";
    // Leaves full screen, waits for the window manager, then moves.
    EXPECT_EQ(stage()->operations, (std::vector<std::string>{"unfullscreen"}));
    advance(899ms);
    EXPECT_EQ(stage()->operations.size(), 1u);
    advance(1ms);
    advance(150ms);
    EXPECT_EQ(stage()->operations,
              (std::vector<std::string>{"unfullscreen", "move_to 0,0", "resize 1920x1080", "fullscreen_on VNC-0"}));
    EXPECT_TRUE(std::ranges::none_of(stage()->operations, [](auto& op) { return op.starts_with("navigate"); }));
    EXPECT_EQ(status("stage")["screen"], "VNC-0|0,0|1920x1080");
}

TEST_F(outputs_test, the_latest_of_two_quick_opens_wins) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    ASSERT_TRUE(m_outputs->open("stage", "VNC-0"));
    advance(2s);
    const auto& ops = stage()->operations;
    EXPECT_EQ(std::ranges::count_if(ops, [](auto& op) { return op.starts_with("fullscreen_on"); }), 1);
    EXPECT_EQ(last(stage()), "show");
    EXPECT_EQ(stage()->current_monitor()->connector, "VNC-0");
}

TEST_F(outputs_test, the_watcher_keeps_an_output_on_its_screen_as_screens_come_and_go) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    advance(150ms);
    ASSERT_TRUE(stage()->is_visible());

    // A round with everything in place touches nothing.
    stage()->operations.clear();
    advance(2s);
    EXPECT_TRUE(stage()->operations.empty());

    // Unplugged: left full screen and hidden, waiting for its screen. The
    // change is noticed well before the next two-second round.
    m_host.set_monitors({left});
    advance(300ms);
    EXPECT_EQ(stage()->operations, (std::vector<std::string>{"unfullscreen", "hide"}));
    EXPECT_EQ(status("stage"), (json{{"kind", "stage"},
                                     {"open", true},
                                     {"visible", false},
                                     {"screen", nullptr},
                                     {"screenName", "VNC-1"},
                                     {"waiting", true}}));
    advance(2s);
    EXPECT_EQ(stage()->operations.size(), 2u) << "a waiting output stays hidden";

    // Plugged back in at another place and size: found by its name, placed
    // there, with the identifier replaced.
    stage()->operations.clear();
    m_host.set_monitors({left, monitor("VNC-1", 0, 1080, 1024, 768)});
    advance(300ms);
    advance(150ms);
    EXPECT_EQ(stage()->operations,
              (std::vector<std::string>{"move_to 0,1080", "resize 1024x768", "fullscreen_on VNC-1", "show"}));
    EXPECT_EQ(last(m_host.fake("main")), "focus");
    EXPECT_EQ(status("stage")["screen"], "VNC-1|0,1080|1024x768");
    EXPECT_FALSE(status("stage")["waiting"]);

    // Its centre lands on the other screen: put back by the next round.
    stage()->set_frame({100, 100}, {1024, 768});
    stage()->operations.clear();
    advance(2s);
    EXPECT_EQ(stage()->operations.front(), "unfullscreen");
    advance(900ms + 150ms);
    EXPECT_EQ(last(stage()), "fullscreen_on VNC-1");
    EXPECT_EQ(stage()->outer_frame(), (shell::rect{0, 1080, 1024, 768}));
}

TEST_F(outputs_test, where_windows_tell_no_position_the_watcher_asks_for_their_monitor) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    advance(150ms);
    stage()->reports_position = false;
    stage()->operations.clear();
    advance(2s);
    EXPECT_TRUE(stage()->operations.empty()) << "shown on its monitor: left alone";
    ASSERT_TRUE(stage()->fullscreen_on(left));
    stage()->operations.clear();
    advance(2s);
    advance(900ms + 150ms);
    EXPECT_EQ(last(stage()), "fullscreen_on VNC-1");
}

TEST_F(outputs_test, a_full_screen_output_the_compositor_moved_is_sent_back_at_once) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    advance(150ms);
    advance(500ms);  // settled
    stage()->reports_position = false;
    stage()->operations.clear();
    m_host.fake("main")->operations.clear();

    // mutter moves it to the primary monitor when another monitor is plugged.
    m_host.compositor_moves("output-stage", left);
    advance(0ms);
    EXPECT_EQ(stage()->operations, (std::vector<std::string>{"fullscreen_on VNC-1"}))
        << "back on its monitor without leaving full screen or pausing";
    EXPECT_EQ(last(m_host.fake("main")), "focus");
    EXPECT_EQ(stage()->current_monitor()->connector, "VNC-1");

    // Its own monitor again: nothing more.
    stage()->operations.clear();
    m_host.compositor_moves("output-stage", right);
    advance(0ms);
    advance(2s);
    EXPECT_TRUE(stage()->operations.empty());
}

TEST_F(outputs_test, right_after_a_placing_the_window_manager_is_given_time_before_the_watcher_judges) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    advance(150ms);
    ASSERT_EQ(last(stage()), "show");
    // The window manager has not yet put it where it was asked: what the
    // window says now is where it was mapped, and placing it again would
    // take it away from its screen for a second.
    stage()->reports_position = false;
    stage()->operations.clear();
    m_host.compositor_moves("output-stage", left);
    advance(0ms);
    advance(499ms);
    EXPECT_TRUE(stage()->operations.empty()) << stage()->operations.front();
    // Settled, and still elsewhere: sent back at once.
    advance(1ms);
    EXPECT_EQ(stage()->operations, (std::vector<std::string>{"fullscreen_on VNC-1"}));
}

TEST_F(outputs_test, an_output_whose_screen_goes_is_hidden_without_a_pause) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    advance(150ms);
    stage()->reports_position = false;
    stage()->operations.clear();
    // The compositor moves it onto the remaining screen as its own goes.
    m_host.compositor_moves("output-stage", left);
    m_host.set_monitors({left});
    EXPECT_EQ(stage()->operations, (std::vector<std::string>{"unfullscreen", "hide"}));
    m_host.loop().run_ready();
    advance(2s);
    EXPECT_EQ(stage()->operations.size(), 2u) << "stays hidden, waiting";
    EXPECT_TRUE(status("stage")["waiting"]);
}

TEST_F(outputs_test, a_new_monitor_is_acted_on_once_it_has_its_name_and_size) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    advance(150ms);
    m_host.set_monitors({left});
    advance(300ms);
    ASSERT_FALSE(stage()->is_visible());
    stage()->operations.clear();

    // First without a name or size, as GTK reports a new monitor on Wayland.
    m_host.set_monitors({left, monitor("", 0, 0, 0, 0)});
    advance(300ms);
    EXPECT_TRUE(stage()->operations.empty());
    // Then a name that is not the stage's: it stays waiting.
    m_host.set_monitors({left, monitor("VNC-2", 1920, 0, 1280, 1024)});
    advance(300ms);
    EXPECT_TRUE(stage()->operations.empty());
    EXPECT_TRUE(status("stage")["waiting"]);
    // Its own name back: full screen there.
    m_host.set_monitors({left, right});
    advance(300ms);
    advance(150ms);
    EXPECT_EQ(last(stage()), "show");
    EXPECT_TRUE(std::ranges::count(stage()->operations, "fullscreen_on VNC-1") == 1);
}

TEST_F(outputs_test, a_hidden_output_still_counted_full_screen_is_placed_without_the_pause) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    advance(150ms);
    // Hidden by the compositor's doing; GTK still reports full screen.
    stage()->hide();
    ASSERT_TRUE(stage()->is_fullscreen());
    stage()->operations.clear();
    advance(2s);
    advance(150ms);
    EXPECT_EQ(stage()->operations, (std::vector<std::string>{"unfullscreen", "move_to 1920,0", "resize 1280x1024",
                                                             "fullscreen_on VNC-1", "show"}));
}

TEST(keep_decision, cases) {
    struct row {
        const char* name;
        bool matched, visible, fullscreen;
        seen_on where;
        keep_action expected;
    };
    const row rows[] = {
        {"in place", true, true, true, seen_on::own, keep_action::leave},
        {"screen gone, shown", false, true, true, seen_on::unknown, keep_action::hide},
        {"screen gone, hidden already", false, false, false, seen_on::unknown, keep_action::leave},
        {"hidden, screen back", true, false, false, seen_on::unknown, keep_action::place},
        {"full screen, centre on another screen", true, true, true, seen_on::other_place, keep_action::place},
        {"full screen on another monitor", true, true, true, seen_on::other_monitor, keep_action::fullscreen},
        {"windowed on another monitor", true, true, false, seen_on::other_monitor, keep_action::place},
        {"full screen, between two monitors", true, true, true, seen_on::unknown, keep_action::leave},
        {"windowed, place unknown", true, true, false, seen_on::unknown, keep_action::place},
    };
    for (const auto& r : rows)
        EXPECT_EQ(decide_keep(r.matched, r.visible, r.fullscreen, r.where), r.expected) << r.name;
}

TEST(monitors_settled, cases) {
    EXPECT_TRUE(monitors_settled({left, right}));
    EXPECT_TRUE(monitors_settled({}));
    EXPECT_FALSE(monitors_settled({left, monitor("", 0, 0, 0, 0)})) << "new, nothing known yet";
    EXPECT_FALSE(monitors_settled({left, monitor("Meta-1", 0, 0, 0, 0)})) << "a name, no size yet";
    EXPECT_FALSE(monitors_settled({left, monitor("", 1920, 0, 1280, 1024)})) << "a size, no name yet";
}

TEST_F(outputs_test, the_watcher_ends_with_the_last_output_and_an_open_starts_it_again) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    EXPECT_TRUE(m_outputs->watching());
    ASSERT_TRUE(m_outputs->close("stage"));
    m_host.loop().run_ready();
    EXPECT_EQ(stage(), nullptr);
    advance(2s);
    EXPECT_FALSE(m_outputs->watching()) << "ends within one period";

    // An open in the same turn as the round that ends the watcher (the
    // moment where a watcher on a thread of its own could miss it).
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    ASSERT_TRUE(m_outputs->close("stage"));
    m_host.loop().run_ready();
    m_host.loop().advance(2s);                          // the round ends the watcher…
    ASSERT_TRUE(m_outputs->open("audience", "VNC-0"));  // …and the open comes right after it
    m_host.loop().run_ready();
    EXPECT_TRUE(m_outputs->watching());
    advance(150ms);
    m_host.set_monitors({right});
    advance(2s);
    EXPECT_TRUE(status("audience")["waiting"]) << "the new watcher keeps the audience output";

    // A close and an open between two rounds: the watcher just goes on.
    ASSERT_TRUE(m_outputs->close("audience"));
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    advance(2s);
    EXPECT_TRUE(m_outputs->watching());
}

TEST_F(outputs_test, destroyed_windows) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    ASSERT_TRUE(m_outputs->open("audience", "VNC-0"));
    advance(150ms);

    // Another label changes nothing.
    shell::window_options popup;
    popup.label = "popup-1";
    ASSERT_TRUE(m_host.build_window(popup));
    m_host.destroy_window("popup-1");
    EXPECT_TRUE(status("audience")["open"]);
    EXPECT_EQ(m_host.idle_inhibitions, 1);
    // An output that goes loses its assignment: closed, not waiting.
    m_host.destroy_window("output-audience");
    EXPECT_EQ(status("audience"), closed("audience"));
    EXPECT_TRUE(status("stage")["open"]);
    // The main window takes both outputs with it.
    ASSERT_TRUE(m_outputs->open("audience", "VNC-0"));
    m_host.destroy_window("main");
    m_host.loop().run_ready();
    EXPECT_EQ(stage(), nullptr);
    EXPECT_EQ(m_host.fake("output-audience"), nullptr);
    EXPECT_EQ(status("stage")["screenName"], nullptr);
    EXPECT_EQ(status("audience")["screenName"], nullptr);
    EXPECT_EQ(m_host.idle_inhibitions, 0);
}

TEST_F(outputs_test, the_screensaver_is_held_off_while_an_output_is_open) {
    EXPECT_EQ(m_host.idle_inhibitions, 0);
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    ASSERT_TRUE(m_outputs->open("audience", "VNC-0"));
    EXPECT_EQ(m_host.idle_inhibitions, 1);
    ASSERT_TRUE(m_outputs->close("stage"));
    EXPECT_EQ(m_host.idle_inhibitions, 1);
    m_outputs->close_all();
    m_host.loop().run_ready();
    EXPECT_EQ(m_host.idle_inhibitions, 0);
    EXPECT_EQ(m_host.fake("output-audience"), nullptr);
}

TEST_F(outputs_test, stopping_cancels_the_watcher_and_placements) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    m_outputs->stop();
    EXPECT_EQ(m_host.idle_inhibitions, 0);
    advance(10s);
    EXPECT_EQ(stage()->operations, (std::vector<std::string>{"move_to 1920,0", "resize 1280x1024"}));
    EXPECT_EQ(m_host.loop().timers_waiting(), 0u);
}

}  // namespace
}  // namespace halvane::screens

namespace halvane::screens {
namespace {

// Blank Audience and Blank Stage, on the fake host with the program's menus.
class blanking_test : public outputs_test {
protected:
    void SetUp() override {
        outputs_test::SetUp();
        m_host.set_menus({{.text = "Window",
                           .enabled = true,
                           .items = {{.id = "blank-audience", .text = "Blank Audience", .accelerator = "",
                                      .enabled = true, .checked = false},
                                     {.id = "blank-stage", .text = "Blank Stage", .accelerator = "", .enabled = true,
                                      .checked = false}}}},
                         [](const std::string&) {});
    }
    std::optional<bool> checked(std::string_view id) {
        for (const auto& item : m_host.menus[0].items)
            if (item.id == id) return item.checked;
        return std::nullopt;
    }
    std::vector<std::string> main_bars() {
        std::vector<std::string> texts;
        for (const auto& bar : m_host.fake("main")->status_bars) texts.push_back(bar.text + " [" + bar.button + "]");
        return texts;
    }
    fake_window* audience() { return m_host.fake("output-audience"); }
};

TEST_F(blanking_test, each_output_is_blanked_on_its_own_and_the_main_window_says_so) {
    ASSERT_TRUE(m_outputs->open("stage", "VNC-1"));
    ASSERT_TRUE(m_outputs->open("audience", "VNC-0"));
    advance(150ms);
    const json before = report();

    m_outputs->toggle_blank("audience");
    EXPECT_TRUE(audience()->blanked());
    EXPECT_FALSE(stage()->blanked());
    EXPECT_EQ(checked("blank-audience"), true);
    EXPECT_EQ(checked("blank-stage"), false);
    EXPECT_EQ(main_bars(), (std::vector<std::string>{"Audience blanked [Show Audience]"}));
    m_outputs->toggle_blank("stage");
    EXPECT_EQ(main_bars(), (std::vector<std::string>{"Audience blanked [Show Audience]", "Stage blanked [Show Stage]"}));
    // What the web app is told of its outputs does not change.
    EXPECT_EQ(report(), before);

    // The bar's button turns it off, as the menu item does.
    m_host.fake("main")->status_bars.front().pressed();
    EXPECT_FALSE(audience()->blanked());
    EXPECT_EQ(checked("blank-audience"), false);
    EXPECT_EQ(main_bars(), (std::vector<std::string>{"Stage blanked [Show Stage]"}));
    m_outputs->toggle_blank("stage");
    EXPECT_FALSE(stage()->blanked());
    EXPECT_TRUE(main_bars().empty());
    // Nothing else was done to the windows: no reload, no hiding.
    EXPECT_EQ(std::ranges::count(stage()->operations, std::string("blank")), 1);
    EXPECT_EQ(last(stage()), "unblank");
}

TEST_F(blanking_test, closing_an_output_ends_its_blanking_and_with_none_open_the_item_does_nothing) {
    m_outputs->toggle_blank("audience");
    EXPECT_EQ(checked("blank-audience"), false);
    EXPECT_TRUE(main_bars().empty());

    ASSERT_TRUE(m_outputs->open("audience", "VNC-0"));
    advance(150ms);
    m_outputs->toggle_blank("audience");
    ASSERT_EQ(checked("blank-audience"), true);
    ASSERT_TRUE(m_outputs->close("audience"));
    m_host.loop().run_ready();
    EXPECT_EQ(checked("blank-audience"), false);
    EXPECT_TRUE(main_bars().empty());
    // Opened again, it shows its slide.
    ASSERT_TRUE(m_outputs->open("audience", "VNC-0"));
    advance(150ms);
    EXPECT_FALSE(audience()->blanked());
}

}  // namespace
}  // namespace halvane::screens

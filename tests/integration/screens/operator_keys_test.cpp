// An operator at work with both outputs open: keys typed in the main window
// act on the main window, an output acts only once it has been clicked, and
// the congregation never sees a menu or a dialog over the slide.
//
// Keys go through the X server's XTEST extension to the focused window, as
// a keyboard's would; the menu items without a shortcut are activated as
// the menu bar activates them.
#include <gio/gio.h>

#include <set>
#include <thread>
#include <sstream>

#include "healing.hpp"
#include "screens_fixture.hpp"

namespace halvane::testing {
namespace {

using json = nlohmann::json;

class operator_keys : public presenting_fixture {
protected:
    void SetUp() override {
        presenting_fixture::SetUp();
        if (HasFatalFailure()) return;
        // GTK's hidden group leader carries the program's name too.
        m_main_id = command_output("timeout 10 xdotool search --onlyvisible --name '^Halvane$' 2>/dev/null | head -n1");
        ASSERT_FALSE(m_main_id.empty());
        // The operator's window has the keyboard.
        command_output("timeout 10 xdotool windowactivate --sync " + m_main_id);
        ASSERT_TRUE(wait_for([&] { return active_window_name() == "Halvane"; })) << active_window_name();
    }

    // Keys go to the window that has the focus, as a user's would. Every
    // xdotool call has a deadline: its --sync waits for as long as the window
    // manager takes, and a step that never comes fails the check after it.
    static void press(const std::string& keys) { command_output("timeout 10 xdotool key --clearmodifiers " + keys); }
    static void click_at(int x, int y, int button = 1) {
        // xdotool's --sync waits for the pointer to move, which it never
        // does when it is already there.
        const std::string there = std::to_string(x) + " " + std::to_string(y);
        const bool moved =
            command_output("timeout 10 xdotool getmouselocation | cut -d' ' -f1,2 | tr -d 'xy:'") != there;
        command_output("timeout 10 xdotool mousemove " + std::string(moved ? "--sync " : "") + there + " click " +
                       std::to_string(button));
    }
    void click_stage(int button = 1) {
        click_at(stage_screen.x + stage_screen.width / 2, stage_screen.y + stage_screen.height / 2, button);
    }
    void click_main(int button) {
        command_output("timeout 10 xdotool mousemove --window " + m_main_id + " 640 400 click " +
                       std::to_string(button));
    }
    static void activate_menu_item(const std::string& id) {
        g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()), "menu",
                                       g_variant_new_string(id.c_str()));
    }

    // The X id of the first window with this exact title.
    static std::string x_id(const std::string& title) {
        return command_output("timeout 10 xdotool search --name '^" + title + "$' 2>/dev/null | head -n1");
    }
    // The X ids of every window with this exact title.
    static std::vector<std::string> x_ids(const std::string& title) {
        std::istringstream lines(command_output("timeout 10 xdotool search --name '^" + title + "$' 2>/dev/null"));
        std::vector<std::string> ids;
        for (std::string id; std::getline(lines, id);) ids.push_back(id);
        return ids;
    }
    // The windows on screen right now, as the X server lists them below its
    // root: frames, menus and popovers alike.
    static std::set<std::string> surfaces() {
        std::istringstream lines(
            command_output("for w in $(xwininfo -root -children | awk '/^ +0x/{print $1}'); do "
                           "xwininfo -id $w 2>/dev/null | grep -q IsViewable && echo $w; done"));
        std::set<std::string> ids;
        for (std::string id; std::getline(lines, id);) ids.insert(id);
        return ids;
    }
    // Opens the About dialog; its X id once it is shown, or empty.
    std::string open_about() {
        activate_menu_item("shell:about");
        std::string about;
        wait_for([&] {
            for (const auto& id : x_ids("Halvane"))
                if (!x_transient_for(id).empty()) about = id;
            return !about.empty();
        });
        return about;
    }
    // Lets the program handle what was just sent, for a test that shows that
    // nothing happens.
    void settle() {
        wait_for([] { return false; }, 1500ms);
    }

    static bool is_fullscreen(const std::string& id) {
        return command_output("xprop -id " + id + " _NET_WM_STATE 2>/dev/null").find("_NET_WM_STATE_FULLSCREEN") !=
               std::string::npos;
    }

    json inner_width(const std::string& label) { return eval(host().find_window(label), "return innerWidth"); }

    // The clicked output's page asks for element full screen on a key, as a
    // video player does; only the operator's own key or click lets a page do
    // that.
    void put_page_in_element_full_screen(shell::window* output) {
        eval(output, R"(
            window.keysSeen = [];
            window.fullScreenAnswer = undefined;
            document.onkeydown = (e) => {
                window.keysSeen.push(e.key);
                if (e.key === 'f') document.documentElement.requestFullscreen().then(
                    () => { window.fullScreenAnswer = 'entered'; }, (e) => { window.fullScreenAnswer = String(e); });
            };
            return true)");
        press("f");
        ASSERT_TRUE(wait_for([&] { return eval(output, "return window.fullScreenAnswer !== undefined") == true; }))
            << "keys the page saw, and whether it had the focus: "
            << eval(output, "return [window.keysSeen, document.hasFocus()]").dump() << "; active window "
            << active_window_name();
        ASSERT_EQ(
            eval(output, "return [window.fullScreenAnswer, document.fullscreenElement === document.documentElement]"),
            (json{"entered", true}));
    }

    std::string m_main_id;
};

TEST_F(operator_keys, full_screen_and_zoom_keys_in_the_main_window_act_on_it) {
    const json main_width = inner_width("main");
    press("ctrl+plus");
    EXPECT_TRUE(wait_for([&] { return inner_width("main") != main_width; }));
    EXPECT_LT(inner_width("main").get<int>(), main_width.get<int>());
    press("F11");
    EXPECT_TRUE(wait_for([&] { return is_fullscreen(m_main_id); }));

    // Both outputs are where they were, at their own size.
    EXPECT_TRUE(wait_until_covers("Halvane Stage", stage_screen, 2s));
    EXPECT_TRUE(wait_until_covers("Halvane Audience", audience_screen, 2s));
    EXPECT_EQ(inner_width("output-stage"), stage_screen.width);
    EXPECT_EQ(inner_width("output-audience"), audience_screen.width);
    EXPECT_EQ(active_window_name(), "Halvane");

    // A window manager (or a Wayland compositor) may hand an output the
    // focus by itself; with no click in it, the keys still act on the main
    // window.
    command_output("timeout 10 xdotool windowactivate --sync " + x_id("Halvane Stage"));
    ASSERT_TRUE(wait_for([&] { return active_window_name() == "Halvane Stage"; })) << active_window_name();
    press("F11");
    EXPECT_TRUE(wait_for([&] { return !is_fullscreen(m_main_id); }));
    EXPECT_TRUE(wait_until_covers("Halvane Stage", stage_screen, 2s));
}

TEST_F(operator_keys, close_window_in_the_main_window_ends_the_program) {
    press("ctrl+w");
    EXPECT_TRUE(wait_for([&] {
        return !main_window() && !host().find_window("output-stage") && !host().find_window("output-audience");
    }));
    // Nothing of the program is left on screen, so its event loop ends.
    EXPECT_TRUE(wait_for([&] {
        for (const char* title : {"Halvane", "Halvane Stage", "Halvane Audience"})
            if (const auto w = inspect(title); w && w->mapped) return false;
        return true;
    }));
}

TEST_F(operator_keys, edit_items_and_about_act_on_the_main_window) {
    eval(main_window(), R"(
        document.body.innerHTML = '<input id="from" value="Psalm 23"><input id="to">';
        const from = document.getElementById('from');
        from.focus();
        from.select();
        return true)");
    activate_menu_item("shell:copy");
    eval(main_window(), "document.getElementById('to').focus(); return true");
    activate_menu_item("shell:paste");
    EXPECT_TRUE(
        wait_for([&] { return eval(main_window(), "return document.getElementById('to').value") == "Psalm 23"; }));

    const std::string about = open_about();
    ASSERT_FALSE(about.empty());
    EXPECT_EQ(x_transient_for(about), m_main_id);
}

TEST_F(operator_keys, a_clicked_output_stays_as_it_is_and_closes_alone) {
    click_stage();
    ASSERT_TRUE(wait_for([&] { return active_window_name() == "Halvane Stage"; })) << active_window_name();

    auto* stage = host().find_window("output-stage");
    ASSERT_NO_FATAL_FAILURE(put_page_in_element_full_screen(stage));
    EXPECT_TRUE(wait_until_covers("Halvane Stage", stage_screen, 2s));

    press("F11");
    press("ctrl+minus");
    press("ctrl+m");
    settle();
    EXPECT_TRUE(wait_until_covers("Halvane Stage", stage_screen, 2s));
    EXPECT_EQ(inner_width("output-stage"), stage_screen.width);

    // Escape leaves the page's element full screen; the window stays full
    // screen on its screen.
    const std::string stage_id = x_id("Halvane Stage");
    press("Escape");
    EXPECT_TRUE(wait_for([&] { return eval(stage, "return document.fullscreenElement === null") == true; }));
    // Not even for a moment: the screens watcher would put it back, but the
    // congregation would see the desktop meanwhile.
    EXPECT_FALSE(wait_for([&] { return !is_fullscreen(stage_id); }, 1500ms));
    EXPECT_TRUE(wait_until_covers("Halvane Stage", stage_screen, 2s));

    press("ctrl+w");
    EXPECT_TRUE(wait_for([&] { return !host().find_window("output-stage"); }));
    const auto report = command("screens_outputs");
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ((*report)[1]["open"], false);
    EXPECT_EQ((*report)[1]["screenName"], nullptr);
    EXPECT_NE(main_window(), nullptr);
    EXPECT_TRUE(wait_until_covers("Halvane Audience", audience_screen, 2s));
}

TEST_F(operator_keys, an_output_that_has_been_in_element_full_screen_closes_with_the_program) {
    click_stage();
    ASSERT_TRUE(wait_for([&] { return active_window_name() == "Halvane Stage"; })) << active_window_name();
    auto* stage = host().find_window("output-stage");
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(put_page_in_element_full_screen(stage));
        press("Escape");
        ASSERT_TRUE(wait_for([&] { return eval(stage, "return document.fullscreenElement === null") == true; }));
    }

    // The end of a service: Close Window in the main window closes both outputs.
    command_output("timeout 10 xdotool windowactivate --sync " + m_main_id);
    ASSERT_TRUE(wait_for([&] { return active_window_name() == "Halvane"; })) << active_window_name();
    press("ctrl+w");
    ASSERT_TRUE(wait_for([&] {
        return !main_window() && !host().find_window("output-stage") && !host().find_window("output-audience");
    }));
    // WebKit still runs a callback for the stage's page once every window
    // has gone, which read the freed view and crashed the program in most
    // runs. The loop runs on as the program's does while it ends.
    wait_for([] { return false; }, 3s);
}

TEST_F(operator_keys, an_output_shows_nothing_over_its_slide) {
    auto* stage = host().find_window("output-stage");
    eval(stage, R"(
        document.body.innerHTML =
            '<select id="song" style="position:fixed;inset:0;width:100%;height:100%">' +
            '<option>Amazing Grace</option><option>Be Thou My Vision</option></select>';
        return true)");
    const auto before = surfaces();

    click_stage(3);
    EXPECT_TRUE(wait_for([&] { return !context_menus().empty(); }));
    click_stage(1);
    // A click on a file field would open a file chooser over the slide.
    eval(stage, R"(
        document.body.insertAdjacentHTML('beforeend',
            '<input id="file" type="file" style="position:fixed;inset:0;width:100%;height:100%">');
        return true)");
    click_stage(1);
    EXPECT_EQ(eval(stage, "document.getElementById('file').remove(); return true"), true);
    EXPECT_EQ(eval(stage, "alert('Slide 3'); return [confirm('Next?'), prompt('Song?', 'Amazing Grace')]"),
              (json{false, nullptr}));
    EXPECT_EQ(eval(stage, "window.print(); return document.getElementById('song').value"), "Amazing Grace");
    EXPECT_EQ(eval(stage, "return await Notification.requestPermission()"), "denied");
    settle();
    EXPECT_EQ(surfaces(), before);

    const auto menus = context_menus();
    ASSERT_FALSE(menus.empty());
    EXPECT_EQ(menus.back().label, "output-stage");
    for (const auto& item : menus.back().items) EXPECT_FALSE(item.kept) << item.action;
}

// What a right-click on a link in the main window offers, item by item of
// WebKit's default menu.
TEST_F(operator_keys, the_main_windows_link_menu_keeps_only_what_goes_through_the_policies) {
    eval(main_window(), R"(
        document.body.innerHTML =
            '<a href="https://example.org/notes" style="position:fixed;inset:0;display:block">Notes</a>';
        return true)");
    const auto before = surfaces();
    click_main(3);
    ASSERT_TRUE(wait_for([&] { return !context_menus().empty(); }));
    const auto menu = context_menus().back();
    EXPECT_EQ(menu.label, "main");
    const std::vector<shell::context_menu_entry> expected{
        {"open-link", true},
        {"open-link-in-new-window", true},
        {"download-link-to-disk", true},
        {"copy-link-to-clipboard", true},
    };
    EXPECT_EQ(menu.items, expected);
    for (const auto& item : menu.items)
        std::printf("[context menu] %s: %s\n", item.action.c_str(), item.kept ? "kept" : "removed");
    // The trimmed menu is shown.
    EXPECT_TRUE(wait_for([&] { return surfaces() != before; }));
    press("Escape");
}

TEST_F(operator_keys, open_link_on_an_outside_link_opens_the_browser_and_the_main_window_stays) {
    const std::string page = json(eval(main_window(), "return location.href")).get<std::string>();
    // The page keeps its clicks from the program's own link rule, which
    // then cannot be what sends the link out.
    eval(main_window(), R"(
        document.body.innerHTML =
            '<a href="https://example.org/notes" style="position:fixed;inset:0;display:block">Notes</a>';
        window.addEventListener('click', (event) => event.stopPropagation(), true);
        return true)");
    click_main(3);
    ASSERT_TRUE(wait_for([&] { return !context_menus().empty(); }));
    // Open Link is the menu's first item, just below and right of the pointer.
    shell::iterate_until([] { return false; }, 300ms);
    command_output("timeout 10 xdotool mousemove_relative --sync 40 40 click 1");
    ASSERT_TRUE(wait_for([&] {
        const auto all = opened_with_system();
        return std::ranges::find(all, "https://example.org/notes") != all.end();
    })) << "nothing went to the system";
    shell::iterate_until([] { return false; }, 500ms);
    EXPECT_EQ(eval(main_window(), "return location.href"), page);
}

TEST_F(operator_keys, printing_from_the_main_window_opens_a_dialog_over_it) {
    // The print dialog holds the page's call until it is answered, so it is
    // looked for, and closed, from outside the program.
    std::string dialog, parent;
    std::thread watcher([&] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (dialog.empty() && std::chrono::steady_clock::now() < deadline) {
            dialog = x_id("Print");
            if (dialog.empty()) std::this_thread::sleep_for(100ms);
        }
        if (dialog.empty()) return;
        parent = x_transient_for(dialog);
        command_output("timeout 10 xdotool windowactivate --sync " + dialog + " key Escape");
    });
    eval(main_window(), "setTimeout(() => window.print(), 0); return true");
    wait_for([&] { return !dialog.empty() && x_id("Print").empty(); }, 25s);
    watcher.join();
    ASSERT_FALSE(dialog.empty());
    EXPECT_EQ(parent, m_main_id);
}

// Blank Audience and Blank Stage, as an operator uses them in a service:
// the screen goes black at once while the page goes on unseen, and comes
// back as it is, with nothing reloaded.
class blanking : public healing<operator_keys> {
protected:
    static GActionGroup* application() { return G_ACTION_GROUP(g_application_get_default()); }

    // The action of the menu bar's item with this text, as a click on it
    // activates it ("menu-check-1"); empty when there is none.
    static std::string menu_action(GMenuModel* model, const std::string& text) {
        for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
            char* label = nullptr;
            char* action = nullptr;
            g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
            g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
            std::string found = label && action && text == label ? action : "";
            g_free(label);
            g_free(action);
            for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
                if (!found.empty()) break;
                if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
                    found = menu_action(inner, text);
                    g_object_unref(inner);
                }
            }
            if (!found.empty()) return found.starts_with("app.") ? found.substr(4) : found;
        }
        return {};
    }
    static std::string menu_action(const std::string& text) {
        GMenuModel* bar = nullptr;
        g_object_get(g_application_get_default(), "menubar", &bar, nullptr);
        if (!bar) return {};
        std::string found = menu_action(bar, text);
        g_object_unref(bar);
        return found;
    }
    // Chooses the item as a click in the menu bar does.
    static void choose(const std::string& text) {
        const std::string action = menu_action(text);
        ASSERT_FALSE(action.empty()) << "no menu item " << text;
        g_action_group_activate_action(application(), action.c_str(), nullptr);
    }
    static bool ticked(const std::string& text) {
        GVariant* state = g_action_group_get_action_state(application(), menu_action(text).c_str());
        const bool on = state && g_variant_is_of_type(state, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(state);
        if (state) g_variant_unref(state);
        return on;
    }

    std::vector<std::string> main_bars() {
        const auto bars = status_bars("main");
        return bars ? bars->texts : std::vector<std::string>{};
    }

    // The page starts noting what it sees of its own visibility, and counts
    // its animation frames.
    void watch_page(shell::window* output) {
        eval(output, R"(
            window.visibilityChanges = [];
            document.addEventListener('visibilitychange', () => visibilityChanges.push(document.visibilityState));
            window.framesSeen = 0;
            const frame = () => { framesSeen++; requestAnimationFrame(frame); };
            requestAnimationFrame(frame);
            return true)");
    }
    // Visible to itself, never told otherwise, and its animation frames run.
    json page_goes_on(shell::window* output) {
        return eval(output, R"(
            const before = framesSeen;
            await new Promise((done) => setTimeout(done, 500));
            return [document.visibilityState, visibilityChanges, framesSeen > before])");
    }
    const json going_on = json{"visible", json::array(), true};

    bool black_within_a_second(const screen_rect& screen) {
        return wait_for([&] { return picture_of(screen).all_black; }, 1s);
    }
    int audience_loads() { return seen("GET", "/present/audience?output=desktop"); }
};

TEST_F(blanking, blank_audience_from_the_menu_blacks_only_the_audience_and_brings_the_slide_back_as_it_was) {
    auto* audience = output("audience");
    auto* stage = output("stage");
    watch_page(audience);
    const auto slide = picture_of(audience_screen);
    const auto confidence = picture_of(stage_screen);
    ASSERT_FALSE(slide.all_black);
    const int loads = audience_loads();

    choose("Blank Audience");
    EXPECT_TRUE(black_within_a_second(audience_screen));
    EXPECT_EQ(picture_of(stage_screen).digest, confidence.digest);
    EXPECT_TRUE(audience->page_muted());
    EXPECT_FALSE(stage->page_muted());
    EXPECT_TRUE(ticked("Blank Audience"));
    EXPECT_FALSE(ticked("Blank Stage"));
    EXPECT_EQ(main_bars(), (std::vector<std::string>{"Audience blanked"}));
    EXPECT_EQ(page_goes_on(audience), going_on);

    // The main window's bar turns it off.
    const auto bars = status_bars("main");
    ASSERT_TRUE(bars);
    bars->press("blank-audience");
    EXPECT_TRUE(wait_for([&] { return picture_of(audience_screen).digest == slide.digest; }, 1s));
    EXPECT_FALSE(audience->page_muted());
    EXPECT_FALSE(ticked("Blank Audience"));
    EXPECT_TRUE(main_bars().empty());
    EXPECT_EQ(page_goes_on(audience), going_on);
    EXPECT_EQ(audience_loads(), loads) << "the slide was loaded again";

    // The stage on its own, for the musicians' screen.
    choose("Blank Stage");
    EXPECT_TRUE(black_within_a_second(stage_screen));
    EXPECT_EQ(picture_of(audience_screen).digest, slide.digest);
    choose("Blank Stage");
    EXPECT_TRUE(wait_for([&] { return picture_of(stage_screen).digest == confidence.digest; }, 1s));
}

TEST_F(blanking, ctrl_shift_b_blanks_the_audience_from_the_main_window_and_from_a_dialog) {
    const auto slide = picture_of(audience_screen);
    press("ctrl+shift+b");
    EXPECT_TRUE(black_within_a_second(audience_screen));
    press("ctrl+shift+b");
    EXPECT_TRUE(wait_for([&] { return picture_of(audience_screen).digest == slide.digest; }, 1s));

    const std::string about = open_about();
    ASSERT_FALSE(about.empty());
    command_output("timeout 10 xdotool windowactivate --sync " + about);
    ASSERT_TRUE(wait_for([&] { return command_output("xdotool getactivewindow 2>/dev/null") == about; }));
    press("ctrl+shift+b");
    EXPECT_TRUE(black_within_a_second(audience_screen));
    EXPECT_TRUE(ticked("Blank Audience"));
}

TEST_F(blanking, a_blanked_audience_comes_back_black_after_a_crash_and_on_a_returning_screen) {
    choose("Blank Audience");
    ASSERT_TRUE(black_within_a_second(audience_screen));
    const int loads = audience_loads();

    kill_web_processes();
    ASSERT_TRUE(wait_for([&] { return audience_loads() > loads; }, 20s)) << "the audience was not healed";
    ASSERT_TRUE(wait_until_shows("output-audience", output_page("audience"), "Output audience"));
    EXPECT_TRUE(picture_of(audience_screen).all_black);
    EXPECT_TRUE(output("audience")->page_muted());

    ASSERT_NO_FATAL_FAILURE(plug({desk, stage_screen}));
    // Back on its screen it is black, and stays so. (What the screen shows
    // before the window is mapped there is Xvnc's: a new screen's area holds
    // whatever its memory held before, even an old picture of the slide.)
    ASSERT_NO_FATAL_FAILURE(plug({desk, stage_screen, audience_screen}));
    ASSERT_TRUE(wait_until_covers("Halvane Audience", audience_screen));
    EXPECT_TRUE(black_within_a_second(audience_screen));
    int shown_black = 0;
    for (int i = 0; i < 4; ++i) shown_black += picture_of(audience_screen).all_black ? 1 : 0;
    EXPECT_EQ(shown_black, 4);
    EXPECT_TRUE(ticked("Blank Audience"));

    // Closing the output ends it.
    ASSERT_TRUE(command("screens_close_output", {{"kind", "audience"}}));
    EXPECT_TRUE(wait_for([&] { return !ticked("Blank Audience") && main_bars().empty(); }));
}

}  // namespace
}  // namespace halvane::testing

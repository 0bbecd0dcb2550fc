// The keyboard never gets lost: Tab and Shift+Tab go round every page of the
// main window (the local pages and the hosted web app's), past both ends,
// and the pages keep a control focused where they change under it. Keys go
// through the X server's XTEST extension to the focused window, on a display
// of the test's own.
#include <unistd.h>

#include "app/go_menu.hpp"
#include "offline_page.hpp"
#include "own_desktop.hpp"
#include "screenshot_file.hpp"

namespace halvane::testing {
namespace {

class page_focus : public on_own_desktop<offline_page_fixture> {
protected:
    // Gives the main window the keyboard, as a click on it would.
    void activate() {
        std::string id;
        ASSERT_TRUE(wait_for([&] {
            id = command_output("timeout 10 xdotool search --onlyvisible --pid " + std::to_string(::getpid()) +
                                " --name '^Halvane' 2>/dev/null | head -n1");
            return !id.empty();
        }));
        command_output("timeout 10 xdotool windowactivate --sync " + id);
        ASSERT_TRUE(wait_for([&] { return eval(page(), "return document.hasFocus()") == true; }));
    }

    // Presses Tab (or Shift+Tab) `count` times and gives, for each press,
    // what had the focus once the key came up: an element's id, else its
    // accessible label or text; "body" when nothing in the page had it.
    std::vector<std::string> tab(int count, bool shift = false) {
        eval(page(), R"JS(
            window.__test_focus = [];
            if (!window.__test_focus_watch) {
              window.__test_focus_watch = true;
              addEventListener("keyup", (e) => {
                if (e.key !== "Tab") return;
                const a = document.activeElement;
                window.__test_focus.push(!a || a === document.body || !document.hasFocus() ? "body"
                  : a.id || a.getAttribute("aria-label") || a.textContent.trim());
              }, true);
            }
            return true;
        )JS");
        std::string keys;
        for (int i = 0; i < count; ++i) keys += shift ? " shift+Tab" : " Tab";
        command_output("timeout 20 xdotool key --clearmodifiers --delay 80" + keys);
        json seen;
        // A press whose focus left the page never reaches it: the count falls short.
        wait_for([&] { return (seen = eval(page(), "return window.__test_focus")).size() == std::size_t(count); },
                 5s);
        return seen.get<std::vector<std::string>>();
    }

    json active() {
        return eval(page(), "const a = document.activeElement; return a === document.body ? 'body' : a.id || "
                            "a.getAttribute('aria-label') || a.textContent.trim()");
    }
};

// The stops in order, a segmented field (the date's day, month and year)
// counting once: consecutive repeats are one stop.
std::vector<std::string> stops(const std::vector<std::string>& seen) {
    std::vector<std::string> out;
    for (const auto& s : seen)
        if (out.empty() || out.back() != s) out.push_back(s);
    return out;
}

json two_people() {
    return {{"people", json::array({person("p-ann", "Ann", "Lee"), person("p-bo", "Bo", "Berg")})},
            {"events", json::array()},
            {"event_types", json::array()}};
}

TEST_F(page_focus, tab_goes_round_the_offline_page_and_a_check_in_gives_the_search_the_keyboard) {
    start_host();
    set_service_reachable(false);
    save_snapshot(two_people());
    open_offline_page();
    ASSERT_TRUE(wait_until_ready());
    ASSERT_NO_FATAL_FAILURE(activate());
    ASSERT_EQ(active(), "search");

    // From the search past the end and round to it: the tab list is one stop.
    const std::vector<std::string> forward = {"Check in Ann Lee", "Check in Bo Berg", "event", "etype", "edate",
                                              "tabCheckin", "search", "Check in Ann Lee"};
    EXPECT_EQ(stops(tab(10)), forward);
    const std::vector<std::string> backward = {"search", "tabCheckin", "edate", "etype", "event", "Check in Bo Berg",
                                               "Check in Ann Lee", "search"};
    EXPECT_EQ(stops(tab(10, true)), backward);

    // Return on a check-in button: the button gives way to the mark, and the
    // search has the keyboard for the next person.
    tab(1);
    ASSERT_EQ(active(), "Check in Ann Lee");
    command_output("timeout 10 xdotool key --clearmodifiers Return");
    ASSERT_TRUE(wait_for_toast("Ann checked in"));
    EXPECT_EQ(active(), "search");

    // The arrow keys move between the tabs; the panel of "Waiting to send",
    // with nothing to press in it, is a stop of its own.
    EXPECT_EQ(stops(tab(1, true)), std::vector<std::string>{"Print tag and receipt for Ann Lee"});
    eval(page(), "document.getElementById('tabCheckin').focus(); return true");
    command_output("timeout 10 xdotool key --clearmodifiers --delay 80 Right Right");
    EXPECT_TRUE(wait_for([&] { return active() == "tabWaiting"; })) << active();
    EXPECT_EQ(eval(page(), "return document.getElementById('tabWaiting').getAttribute('aria-selected')"), "true");
    EXPECT_EQ(stops(tab(2)), (std::vector<std::string>{"tab-waiting", "event"}));
}

// The start page, the stopped page and a page of the hosted web app: round
// both ways, never on the page's body.
struct round_case {
    const char* name;
    std::vector<std::string> forward;  // the stops from the first, past the end and round
};

[[maybe_unused]] void PrintTo(const round_case& c, std::ostream* out) { *out << c.name; }

class page_focus_round : public page_focus, public ::testing::WithParamInterface<round_case> {};

TEST_P(page_focus_round, tab_and_shift_tab_go_round) {
    const auto& c = GetParam();
    const std::string name = c.name;
    start_host();
    // The local pages as they are shown without the internet.
    set_service_reachable(name == "hosted_web_app");
    // A pass kept on this computer: the start page offers offline work.
    save_snapshot(two_people());
    if (name == "start_page") {
        ASSERT_NO_FATAL_FAILURE(open_start_page_offering_offline_work());
    } else {
        open_offline_page();
        ASSERT_TRUE(wait_until_ready());
        open(page(), name == "stopped_page" ? std::string("halvane://localhost/stopped.html")
                                            : https_page("app.halvane.test", "pages_focus.html"));
    }
    ASSERT_NO_FATAL_FAILURE(activate());
    const auto n = static_cast<int>(c.forward.size());
    // The first press from wherever the page put the focus.
    auto first = tab(1);
    eval(page(), "document.getElementById(" + json(c.forward.front()).dump() + ").focus(); return true");
    auto round = std::vector<std::string>(c.forward.begin() + 1, c.forward.end());
    round.push_back(c.forward.front());
    EXPECT_EQ(tab(n), round) << "after " << first[0];
    const std::vector<std::string> back(c.forward.rbegin(), c.forward.rend());
    EXPECT_EQ(tab(n, true), back);
}

INSTANTIATE_TEST_SUITE_P(pages, page_focus_round,
                         ::testing::Values(round_case{"start_page", {"retry", "workOffline"}},
                                           round_case{"stopped_page", {"reload"}},
                                           round_case{"hosted_web_app", {"link", "name", "send"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The start page tries again while a keyboard user is on its panel: the
// control keeps the focus through the attempt and after it fails.
TEST_F(page_focus, the_start_page_keeps_the_focused_control_through_its_retries) {
    start_host();
    set_service_reachable(false);
    save_snapshot(two_people());
    ASSERT_NO_FATAL_FAILURE(open_start_page_offering_offline_work());
    ASSERT_NO_FATAL_FAILURE(activate());
    eval(page(), "document.getElementById('workOffline').focus(); return true");

    const auto next = [&] { return eval(page(), "return document.getElementById('next').textContent"); };
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
        eval(page(), "window.__test_clock.advance(9000); return true");
        EXPECT_EQ(active(), "workOffline");
        EXPECT_TRUE(wait_for([&] { return next() == "Trying again in 9s"; }, 10s)) << next();
        EXPECT_EQ(active(), "workOffline");
    }
    // "Try again" from the keyboard keeps its own focus too.
    tab(1, true);
    ASSERT_EQ(active(), "retry");
    command_output("timeout 10 xdotool key --clearmodifiers Return");
    EXPECT_TRUE(wait_for([&] { return next() == "Trying again in 9s"; }, 10s)) << next();
    EXPECT_EQ(active(), "retry");
    // The panel was announced once, and the countdown is in no live region.
    EXPECT_EQ(eval(page(), "return document.querySelectorAll('[role=alert], [aria-live]').length"), 1);
    EXPECT_EQ(eval(page(), "return document.getElementById('next').closest('[role=alert], [aria-live], "
                           "[role=status]')"),
              nullptr);
}

// View › Zoom In up to past 200 %: the offline page still shows five
// people or more below its search, and nothing sticks out at the side.
TEST_F(page_focus, at_200_percent_zoom_the_offline_page_shows_five_people_and_every_control) {
    start_host();
    set_service_reachable(false);
    json people = json::array();
    for (int n = 1; n <= 20; ++n)
        people.push_back(person("p-" + std::to_string(n), "Person", "Number " + std::to_string(n), "M-" + std::to_string(n)));
    save_snapshot({{"people", people}, {"events", json::array()}, {"event_types", json::array()}});
    // The menus, with their shortcuts, as start-up sets them.
    host().set_menus(app::application_menus(host().default_menus()), [](const std::string&) {});
    open_offline_page();
    ASSERT_TRUE(wait_until_ready());
    ASSERT_NO_FATAL_FAILURE(activate());
    const double width = eval(page(), "return innerWidth");
    // Eight steps of 10 %: 214 %.
    command_output("timeout 20 xdotool key --clearmodifiers --delay 80 ctrl+plus ctrl+plus ctrl+plus ctrl+plus "
                   "ctrl+plus ctrl+plus ctrl+plus ctrl+plus");
    ASSERT_TRUE(wait_for([&] { return eval(page(), "return innerWidth").get<double>() * 2 <= width; }))
        << width << " " << eval(page(), "return innerWidth");

    const auto seen = eval(page(), R"JS(
        document.getElementById("search").scrollIntoView({ block: "start" });
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
        const inView = (r) => r.top >= 0 && r.bottom <= innerHeight && r.width > 0;
        // A row counts when its name is in view.
        const rows = [...document.querySelectorAll("#people .person .name")]
          .filter((e) => inView(e.getBoundingClientRect()) && e.textContent !== "");
        const controls = [...document.querySelectorAll("#app select, #app input:not([type=checkbox]), #app button")]
          .filter((e) => e.getClientRects().length);
        return { rows: rows.length, wide: document.documentElement.scrollWidth - innerWidth,
                 outside: controls.filter((e) => e.getBoundingClientRect().right > innerWidth).map((e) => e.id) };
    )JS");
    // Let the scrolled page reach the screen.
    wait_for([] { return false; }, 700ms);
    take_screenshot("offline", "zoom-200");
    EXPECT_GE(seen["rows"], 5) << seen.dump();
    EXPECT_LE(seen["wide"], 0) << seen.dump();
    EXPECT_EQ(seen["outside"], json::array()) << seen.dump();
}

}  // namespace
}  // namespace halvane::testing

// The start page in the main window, against the stand-in of the hosted web
// app: the probe, the hand-over to the sign-in page, the install ping, and
// the offline panel with its countdown and its ways to try again.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "config.hpp"
#include "program_version.hpp"
#include "start_page.hpp"

namespace halvane::testing {
namespace {

using clock = std::chrono::system_clock;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now().time_since_epoch()).count();
}

class pages_start_page : public start_page_fixture {};

TEST_F(pages_start_page, a_reachable_service_is_probed_and_the_window_ends_on_the_sign_in_page) {
    const auto before = now_ms();
    start();
    auto* main = main_window();
    ASSERT_TRUE(wait_for_url(
        main, [](const std::string& u) { return u == sign_in_url; }, 15s))
        << main->url();

    auto seen = probes();
    ASSERT_EQ(seen.size(), 1u) << seen.dump(1);
    EXPECT_EQ(seen[0]["scheme"], "https");
    const std::string path = seen[0]["path"];
    std::smatch stamp;
    ASSERT_TRUE(std::regex_match(path, stamp, std::regex(R"(/favicon\.ico\?desktop=(\d+))"))) << path;
    // The stamp is the page's clock in milliseconds: it lies within the test's run.
    const auto sent = std::stoll(stamp[1]);
    EXPECT_GE(sent, before - 60'000);
    EXPECT_LE(sent, now_ms() + 60'000);

    // The sign-in page came from the stand-in, after the probe.
    auto all = m_stand_in->requests();
    auto login = std::find_if(all.begin(), all.end(), [](const auto& r) { return r["path"] == "/login?app=desktop"; });
    ASSERT_NE(login, all.end());
    EXPECT_EQ((*login)["host"], "app.halvane.test");
}

TEST_F(pages_start_page, going_back_from_the_sign_in_page_does_not_return_to_the_start_page) {
    start();
    auto* main = main_window();
    ASSERT_TRUE(wait_for_url(
        main, [](const std::string& u) { return u == sign_in_url; }, 15s))
        << main->url();
    ASSERT_TRUE(wait_for_load("main"));

    // The start page left no entry behind it.
    EXPECT_EQ(eval(main, "return history.length"), 1);
    eval(main, "history.back(); return true");
    // Nothing to go back to: the address must not change. Give a wrong
    // navigation its chance to show.
    EXPECT_FALSE(wait_for_url(
        main, [](const std::string& u) { return u != sign_in_url; }, 1500ms))
        << main->url();
    EXPECT_EQ(main->url(), sign_in_url);
}

// Needs the command table: the start page sends the ping only when the
// program answers desktop_install_info.
TEST_F(pages_start_page, the_install_information_is_the_body_of_the_ping) {
    start();
    ASSERT_TRUE(wait_for_url(
        main_window(), [](const std::string& u) { return u == sign_in_url; }, 15s));
    ASSERT_TRUE(wait_for([&] { return pings().size() == 1; }, 5s)) << m_stand_in->requests().dump(1);

    auto ping = pings()[0];
    EXPECT_EQ(ping["scheme"], "https");
    EXPECT_EQ(ping["content_type"], "text/plain;charset=UTF-8");
    const std::string text = ping["body"];
    auto body = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(body.is_object()) << text;
    // Sent unchanged: the compact, key-sorted text the command gives.
    EXPECT_EQ(text, body.dump());
    EXPECT_EQ(body.size(), 5u) << text;
    EXPECT_TRUE(std::regex_match(body.value("install_id", ""), std::regex("[0-9a-f]{32}"))) << text;
    EXPECT_EQ(body["first_launch"], true);
    EXPECT_EQ(body["platform"], std::string(config::platform_name));
    EXPECT_EQ(body["version"], std::string(config::version));
    EXPECT_EQ(body["os"], std::string(config::os_name) + " " + std::string(config::arch_name));

    // The identifier is the one the installation keeps.
    std::ifstream file(m_home / "data" / std::string(config::app_id) / "install.json");
    const std::string kept{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const nlohmann::json expected_file = {{"install_id", body["install_id"]}};
    EXPECT_EQ(kept, expected_file.dump());

    // The next start reports the same installation, no longer as new.
    stop_program();
    m_stand_in->clear();
    start();
    ASSERT_TRUE(wait_for([&] { return pings().size() == 1; }, 15s)) << m_stand_in->requests().dump(1);
    auto again = nlohmann::json::parse(pings()[0]["body"].get<std::string>(), nullptr, false);
    EXPECT_EQ(again["install_id"], body["install_id"]);
    EXPECT_EQ(again["first_launch"], false);
}

TEST_F(pages_start_page, an_unreachable_service_shows_the_offline_panel) {
    m_stand_in->set_reachable(false);
    start();
    ASSERT_TRUE(wait_for_offline_panel()) << describe();

    auto state = page_state();
    EXPECT_FALSE(state["loading"]) << state.dump();
    EXPECT_TRUE(state["offline"]);
    // Nothing waits to be sent and no pass is kept: no way to work offline.
    EXPECT_FALSE(state["offline_work"]);
    const std::string text = state["offline_text"];
    for (const char* expected : {"No internet connection",
                                 "Halvane needs the internet. Check your Wi-Fi or data, and we'll connect as soon "
                                 "as it's back.",
                                 "Try again"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin: " << text;
    EXPECT_TRUE(std::regex_match(state["next"].get<std::string>(), std::regex(R"(Trying again in [1-9]s)")))
        << state["next"];
    EXPECT_EQ(main_window()->url(), "halvane://localhost/index.html");
    EXPECT_TRUE(pings().empty());
}

// The countdown on the page's own clock, which the test moves: each number
// shows for exactly one second, and one tick after 1 the line is cleared and
// one attempt starts.
TEST_F(pages_start_page, the_countdown_runs_from_9_to_1_then_clears_the_line_and_tries_again) {
    m_stand_in->set_reachable(false);
    ASSERT_NO_FATAL_FAILURE(start_on_test_clock());
    ASSERT_TRUE(wait_for_offline_panel()) << describe();
    count_probes();
    // Record every text the line shows from now on.
    const auto first = eval(main_window(), R"JS(
        const next = document.getElementById("next");
        window.__test_lines = [];
        new MutationObserver((records) => {
          for (const r of records) {
            if (r.type !== "childList") continue;
            const added = r.addedNodes.length ? r.addedNodes[0].textContent : "";
            if (added !== "" || r.removedNodes.length) window.__test_lines.push(added);
          }
        }).observe(next, { childList: true });
        return next.textContent;
    )JS");
    // The clock stands still, so the countdown shows its first number, and
    // the failed probe left only the countdown's interval waiting.
    EXPECT_EQ(first, "Trying again in 9s");
    EXPECT_EQ(pending_timers(), 1);

    auto lines = [&] { return eval(main_window(), "return window.__test_lines"); };
    auto line = [&] { return eval(main_window(), "return document.getElementById('next').textContent"); };
    auto attempts = [&] { return eval(main_window(), "return window.__test_probes"); };
    const auto trying_in = [](int n) { return "Trying again in " + std::to_string(n) + "s"; };
    auto expected = nlohmann::json::array();
    for (int n = 8; n >= 0; --n) {
        SCOPED_TRACE("after " + std::to_string(9 - n) + " s");
        // Not a moment early.
        advance_clock(999);
        EXPECT_EQ(line(), trying_in(n + 1));
        EXPECT_EQ(attempts().size(), 0u);
        advance_clock(1);
        expected.push_back(n > 0 ? trying_in(n) : "");
        // The cleared line may already have given way to the next countdown:
        // the recorded lines below show it.
        if (n > 0) {
            EXPECT_EQ(line(), expected.back());
        }
    }

    // The new attempt fails as well: a fresh countdown shows 9 first.
    ASSERT_TRUE(wait_for([&] { return line() == trying_in(9); }, 10s)) << lines().dump();
    expected.push_back(trying_in(9));
    EXPECT_EQ(lines(), expected);

    // One attempt, started once the line was cleared; the countdown that
    // follows is again the only timer.
    const auto made = attempts();
    ASSERT_EQ(made.size(), 1u) << made.dump();
    EXPECT_TRUE(made[0]["url"].get<std::string>().starts_with(std::string("https://app.halvane.test") + probe_prefix));
    EXPECT_EQ(made[0]["next"], "");
    EXPECT_EQ(pending_timers(), 1);
}

struct attempt_trigger {
    const char* name;
    const char* script;
};

void PrintTo(const attempt_trigger& trigger, std::ostream* out) { *out << trigger.name; }

class attempt_at_once_test : public start_page_fixture, public ::testing::WithParamInterface<attempt_trigger> {};

TEST_P(attempt_at_once_test, starts_an_attempt_at_once) {
    m_stand_in->set_reachable(false);
    start();
    ASSERT_TRUE(wait_for_offline_panel()) << describe();
    count_probes();

    // Still no network: the attempt starts at once and fails back to the
    // countdown. The panel stays meanwhile (its controls keep the focus),
    // with the countdown's line cleared.
    const std::string trigger = GetParam().script;
    auto started =
        eval(main_window(), "const before = window.__test_probes.length; " + trigger +
                                "; return { started: window.__test_probes.length - before, "
                                "loading: !document.getElementById('loading').classList.contains('hidden'), "
                                "offline: !document.getElementById('offline').classList.contains('hidden'), "
                                "next: document.getElementById('next').textContent }");
    EXPECT_EQ(started["started"], 1) << started.dump();
    EXPECT_EQ(started["loading"], false);
    EXPECT_EQ(started["offline"], true);
    EXPECT_EQ(started["next"], "");
    ASSERT_TRUE(wait_for_offline_panel()) << describe();

    // With the network back, the attempt reaches the service and the page moves on.
    m_stand_in->set_reachable(true);
    eval(main_window(), trigger + "; return true");
    EXPECT_TRUE(wait_for([&] { return !probes().empty(); }, 5s));
    EXPECT_TRUE(wait_for_url(
        main_window(), [](const std::string& u) { return u == sign_in_url; }, 10s))
        << main_window()->url();
}

INSTANTIATE_TEST_SUITE_P(pages_start_page, attempt_at_once_test,
                         ::testing::Values(attempt_trigger{"try_again", "document.getElementById('retry').click()"},
                                           attempt_trigger{"network_back",
                                                           "window.dispatchEvent(new Event('online'))"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The offline-work block, for the offline files the program finds.
struct offline_files {
    const char* name;
    const char* pass;   // pass.json; empty: none
    const char* queue;  // queue.json; empty: none
    bool enabled;
    const char* note;
};

void PrintTo(const offline_files& files, std::ostream* out) { *out << files.name; }

class offline_work_test : public start_page_fixture, public ::testing::WithParamInterface<offline_files> {};

TEST_P(offline_work_test, the_offline_panel_offers_offline_work) {
    const auto& files = GetParam();
    const auto folder = m_home / "data" / std::string(config::app_id) / "offline";
    std::filesystem::create_directories(folder);
    if (*files.pass) std::ofstream(folder / "pass.json") << files.pass;
    if (*files.queue) std::ofstream(folder / "queue.json") << files.queue;
    m_stand_in->set_reachable(false);
    start();
    ASSERT_TRUE(wait_for_offline_panel()) << describe();

    const std::string read = R"JS(
        const block = document.getElementById("offlineWork");
        return { shown: !block.classList.contains("hidden"),
                 enabled: !document.getElementById("workOffline").disabled,
                 text: document.getElementById("workOffline").textContent,
                 note: document.getElementById("offlineNote").textContent };
    )JS";
    nlohmann::json block;
    EXPECT_TRUE(wait_for([&] { return (block = eval(main_window(), read))["shown"] == true; })) << block.dump();
    EXPECT_EQ(block["text"], "Work offline: check people in");
    EXPECT_EQ(block["enabled"], files.enabled);
    EXPECT_EQ(block["note"], files.note);
}

INSTANTIATE_TEST_SUITE_P(
    pages_start_page, offline_work_test,
    ::testing::Values(offline_files{"usable_with_two_waiting",
                                    R"({"business_id":"b1","expires_at":"2999-01-01T00:00:00Z","sig":"s"})",
                                    R"([{"id":"1"},{"id":"2"}])", true, "2 waiting to be sent."},
                      offline_files{"usable_with_none_waiting",
                                    R"({"business_id":"b1","expires_at":"2999-01-01T00:00:00Z","sig":"s"})", "", true,
                                    "Check-ins and visitors are sent when the internet is back."},
                      offline_files{
                          "run_out_with_one_waiting",
                          R"({"business_id":"b1","expires_at":"2001-01-01T00:00:00Z","sig":"s"})", R"([{"id":"1"}])",
                          false, "Offline check-in has run out. Connect to the internet and open Halvane to renew it."},
                      offline_files{"no_pass_with_one_waiting", "", R"([{"id":"1"}])", false,
                                    "Offline check-in is set up when Halvane is opened online on this computer."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(pages_start_page, work_offline_opens_the_offline_check_in_page) {
    const auto folder = m_home / "data" / std::string(config::app_id) / "offline";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "pass.json") << R"({"business_id":"b1","expires_at":"2999-01-01T00:00:00Z","sig":"s"})";
    m_stand_in->set_reachable(false);
    start();
    ASSERT_TRUE(wait_for_offline_panel()) << describe();
    ASSERT_TRUE(wait_for([&] {
        return eval(main_window(),
                    "return !document.getElementById('workOffline').disabled && "
                    "!document.getElementById('offlineWork').classList.contains('hidden')") == true;
    }));
    eval(main_window(), "document.getElementById('workOffline').click(); return true");
    EXPECT_TRUE(wait_for_url(main_window(), [](const std::string& u) {
        return u == "halvane://localhost/offline.html";
    })) << main_window()->url();
}

// The strip across the top stands in for the title bar the window lacks.
TEST_F(pages_start_page, the_drag_strip_spans_the_top_and_a_double_click_maximizes) {
    m_stand_in->set_reachable(false);
    start();
    ASSERT_TRUE(wait_for_offline_panel()) << describe();
    // The page can be ready before a busy window manager has put the window
    // on the screen, and it has no size until then; nobody clicks a window
    // before it is there.
    ASSERT_TRUE(wait_for(
        [&] {
            auto sized = try_eval(main_window(), "return innerWidth > 0", 2s);
            return sized && *sized == "true";
        },
        10s));
    auto strip = eval(main_window(), R"JS(
        const s = document.getElementById("drag"), r = s.getBoundingClientRect(), c = getComputedStyle(s);
        return { top: r.top, left: r.left, width: r.width, height: r.height, page_width: innerWidth,
                 position: c.position, background: c.backgroundColor,
                 on_top: document.elementFromPoint(innerWidth / 2, 20) === s };
    )JS");
    EXPECT_EQ(strip["top"], 0);
    EXPECT_EQ(strip["left"], 0);
    EXPECT_EQ(strip["height"], 40);
    EXPECT_EQ(strip["width"], strip["page_width"]);
    EXPECT_EQ(strip["position"], "fixed");
    EXPECT_EQ(strip["background"], "rgba(0, 0, 0, 0)");
    EXPECT_EQ(strip["on_top"], true) << strip.dump();

    ASSERT_FALSE(main_window()->is_maximized());
    eval(main_window(),
         "document.getElementById('drag').dispatchEvent(new MouseEvent('dblclick', { bubbles: true })); "
         "return true");
    EXPECT_TRUE(wait_for([&] { return main_window()->is_maximized(); }, 5s))
        << command_output("for w in $(xdotool search --pid " + std::to_string(::getpid()) +
                          "); do xprop -id $w WM_NAME _NET_WM_STATE; done");
}

}  // namespace
}  // namespace halvane::testing

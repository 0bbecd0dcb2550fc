// The main window and its popups when the engine's processes behind them end
// or hang: the page comes back by itself, a form is never sent twice, a page
// that keeps ending stops being loaded, and a hung page is asked about.
#include <gio/gio.h>

#include <cstdio>

#include "app/local_pages.hpp"
#include "app/page_watch.hpp"
#include "bridge_fixture.hpp"
#include "healing.hpp"
#include "held_offline_lock.hpp"

namespace halvane::testing {
namespace {

using json = nlohmann::json;

class healing_main : public healing<bridge_fixture> {
protected:
    void SetUp() override {
        bridge_fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_program());
        // The start page finds the service and hands over to its sign-in page.
        ASSERT_TRUE(wait_for_url(
            main_window(), [](const std::string& url) { return url.find("/login") != url.npos; }, 20s));
    }

    // Kills the main window's process and waits until its page is back.
    void kill_and_wait_for(const std::string& url, const std::string& title, const std::string& path) {
        m_stand_in->clear();
        ASSERT_NO_FATAL_FAILURE(kill_web_processes());
        ASSERT_TRUE(wait_for([&] { return seen("GET", path) > 0; }, 20s)) << requests_text();
        ASSERT_TRUE(wait_until_shows("main", url, title));
    }

    void expect_bridge_works() {
        const auto status = invoke(main_window(), "offline_status");
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ((*status)["has_pass"], false);
    }

    // Starts a script in the main window's page that holds its thread.
    void run_in_page(const std::string& script) {
        // Later than the answer to this script, which would wait too.
        eval(main_window(), "setTimeout(() => { " + script + " }, 300); return true");
    }

    std::optional<shell::test_hooks::shown_dialog> wait_for_question(std::chrono::milliseconds timeout) {
        std::optional<shell::test_hooks::shown_dialog> found;
        wait_for([&] { return (found = open_dialog(app::not_responding_title)).has_value(); }, timeout);
        return found;
    }
};

TEST_F(healing_main, a_page_reached_by_a_form_post_is_asked_for_again_by_get_and_can_call_commands) {
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host, "heal_form.html")));
    m_stand_in->clear();
    eval(main_window(), "document.forms[0].submit(); return true");
    ASSERT_TRUE(wait_until_shows("main", https_page(app_host, "nav_plain.html"), "Plain page"));
    ASSERT_EQ(seen("POST", "/pages/nav_plain.html"), 1);

    ASSERT_NO_FATAL_FAILURE(
        kill_and_wait_for(https_page(app_host, "nav_plain.html"), "Plain page", "/pages/nav_plain.html"));
    EXPECT_EQ(seen("POST", "/pages/nav_plain.html"), 0) << requests_text();
    EXPECT_EQ(seen("GET", "/pages/nav_plain.html"), 1);
    expect_bridge_works();
}

TEST_F(healing_main, the_offline_check_in_page_is_loaded_again_from_the_program) {
    ASSERT_NO_FATAL_FAILURE(open(main_window(), std::string(app::offline_page_url)));
    ASSERT_NO_FATAL_FAILURE(kill_web_processes());
    // It is served by the program, so the stand-in sees nothing of it; its
    // own script asks for the offline status once it runs again.
    EXPECT_TRUE(wait_for(
        [&] {
            auto state = try_eval(
                main_window(), "return [location.href, document.readyState, window.__HALVANE_IPC__ !== undefined]", 2s);
            return state && *state == json({app::offline_page_url, "complete", true}).dump();
        },
        20s));
    expect_bridge_works();
}

TEST_F(healing_main, five_ends_in_two_minutes_show_the_stopped_page_whose_reload_starts_over) {
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host)));
    for (int end = 1; end <= 4; ++end) {
        SCOPED_TRACE("end " + std::to_string(end));
        ASSERT_NO_FATAL_FAILURE(kill_and_wait_for(https_page(app_host), "Bridge probe", "/pages/bridge_probe.html"));
    }
    m_stand_in->clear();
    ASSERT_NO_FATAL_FAILURE(kill_web_processes());
    const std::string stopped = std::string(app::stopped_page_url) + "?reason=crashed";
    ASSERT_TRUE(wait_until_shows("main", stopped, "Halvane"));
    EXPECT_EQ(eval(main_window(),
                   "return [document.querySelector('h1').textContent,"
                   " document.getElementById('reason').textContent,"
                   " document.getElementById('reload').textContent]"),
              json({"This page stopped working", "The page in this window crashed.", "Reload"}));
    EXPECT_EQ(seen("GET", "/pages/bridge_probe.html"), 0) << requests_text();

    // Reload starts over as the program does: the start page, then the web app.
    eval(main_window(), "document.getElementById('reload').click(); return true");
    ASSERT_TRUE(wait_until_shows("main", "https://app.halvane.test/login?app=desktop", "Sign in"));
    expect_bridge_works();
    // And the count starts afresh: the next end loads the page again.
    ASSERT_NO_FATAL_FAILURE(
        kill_and_wait_for("https://app.halvane.test/login?app=desktop", "Sign in", "/login?app=desktop"));
}

TEST_F(healing_main, a_command_running_when_its_page_ends_finishes_and_its_answer_goes_nowhere) {
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host)));
    const json snapshot = {{"generated_at", "2026-12-01T08:00:00Z"}, {"people", {{{"id", "m-1"}}}}};
    {
        // The command waits for the offline lock while its page goes.
        held_offline_lock lock;
        start_invoke(main_window(), "offline_save_pass", {{"pass", usable_pass()}, {"snapshot", snapshot}});
        ASSERT_TRUE(wait_for(a_thread_waits_for_the_offline_lock));
        ASSERT_NO_FATAL_FAILURE(kill_web_processes());
        ASSERT_TRUE(wait_until_shows("main", https_page(app_host), "Bridge probe"));
        EXPECT_FALSE(std::filesystem::exists(offline_dir() / "pass.json"));
    }
    // It finished as it would have, and wrote its files whole.
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(offline_dir() / "snapshot.json"); }));
    EXPECT_EQ(json::parse(file_text(offline_dir() / "snapshot.json")), snapshot);
    EXPECT_EQ(json::parse(file_text(offline_dir() / "pass.json")), usable_pass());
    // The new document knows nothing of the old call and calls anew.
    EXPECT_EQ(invoke_outcome(main_window()), nullptr);
    const auto status = invoke(main_window(), "offline_status");
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ((*status)["has_pass"], true);
}

TEST_F(healing_main, a_popup_whose_process_ended_is_closed_and_its_opener_comes_back_working) {
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host, "nav_plain.html")));
    eval(main_window(), "window.open('" + https_page(app_host, "nav_popup.html") + "', '_blank'); return true");
    ASSERT_TRUE(wait_until_shows("popup-0", https_page(app_host, "nav_popup.html"), "Popup page")) << requests_text();

    ASSERT_NO_FATAL_FAILURE(
        kill_and_wait_for(https_page(app_host, "nav_plain.html"), "Plain page", "/pages/nav_plain.html"));
    EXPECT_TRUE(wait_for([&] { return host().find_window("popup-0") == nullptr; }));
    EXPECT_EQ(seen("GET", "/pages/nav_popup.html"), 0);
    expect_bridge_works();
}

TEST_F(healing_main, the_network_process_killed_leaves_commands_and_loads_working) {
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host)));
    const auto network = engine_processes(network_process_name);
    ASSERT_FALSE(network.empty());
    ASSERT_EQ(kill_processes(network), network.size());
    expect_bridge_works();
    // A load sent in the moment before WebKit has seen its network process
    // end fails with WebKit's internal error; from then on it starts a new one.
    ASSERT_TRUE(wait_for([&] { return std::ranges::all_of(network, process_gone); }));
    m_stand_in->clear();
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host, "nav_plain.html")));
    EXPECT_EQ(seen("GET", "/pages/nav_plain.html"), 1);
    expect_bridge_works();
}

TEST_F(healing_main, a_hung_page_brings_the_question_and_reload_brings_the_page_back) {
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host)));
    run_in_page("for (;;) {}");
    const auto question = wait_for_question(20s);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->options.parent_label, "main");
    EXPECT_EQ(question->options.message, app::not_responding_message);
    EXPECT_EQ(question->options.buttons, (std::vector<std::string>{"Wait", "Reload"}));
    EXPECT_EQ(question->options.default_button, 0);

    m_stand_in->clear();
    question->choose(1);
    ASSERT_TRUE(wait_for([&] { return seen("GET", "/pages/bridge_probe.html") > 0; }, 20s)) << requests_text();
    ASSERT_TRUE(wait_until_shows("main", https_page(app_host), "Bridge probe"));
    expect_bridge_works();
    EXPECT_FALSE(question->is_open());
}

TEST_F(healing_main, the_question_goes_by_itself_when_the_page_answers_again) {
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host)));
    eval(main_window(), "window.kept = true; return true");
    // Busy for longer than the question takes to come (the limit and up to a
    // probe period), with room to spare; then it runs its scripts again.
    const auto busy = quick_watch.hang_after + 6 * quick_watch.interval;
    run_in_page("const end = Date.now() + " + std::to_string(busy.count()) + "; while (Date.now() < end) {}");
    const auto question = wait_for_question(20s);
    ASSERT_TRUE(question);
    EXPECT_TRUE(wait_for([&] { return !question->is_open(); }, 15s));
    // The same document, not a new one.
    EXPECT_EQ(eval(main_window(), "return window.kept === true"), true);
}

TEST_F(healing_main, an_open_alert_is_not_taken_for_a_hung_page) {
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host)));
    run_in_page("alert('Saved')");
    // The alert holds the page's script: nothing it runs answers meanwhile.
    ASSERT_TRUE(wait_for([&] { return !try_eval(main_window(), "return 1", 1s).has_value(); }, 10s));
    // Longer than a hung page takes to be asked about: the limit, up to a
    // probe period, and as much again to spare.
    wait_for([] { return false; }, quick_watch.hang_after + 4 * quick_watch.interval);
    EXPECT_FALSE(open_dialog(app::not_responding_title).has_value());
}

TEST_F(healing_main, an_open_alert_in_a_popup_is_not_taken_for_a_hung_main_window) {
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host)));
    eval(main_window(), "window.open('/pages/bridge_probe.html'); return true");
    ASSERT_TRUE(wait_for([&] { return host().find_window("popup-0") != nullptr; }));
    shell::window* popup = host().find_window("popup-0");
    // Its own page, not the blank one it starts with.
    ASSERT_TRUE(wait_for([&] {
        auto state = try_eval(popup, "return location.pathname + ' ' + document.readyState", 1s);
        return state && *state == "\"/pages/bridge_probe.html complete\"";
    }));
    eval(popup, "setTimeout(() => alert('Payment confirmed'), 300); return true");
    ASSERT_TRUE(wait_for([&] { return popup->page_dialog_open(); }, 10s)) << "the alert is up";
    // The popup's alert holds the process that the main window's page runs in.
    EXPECT_TRUE(wait_for([&] { return !try_eval(main_window(), "return 1", 1s).has_value(); }, 10s));
    wait_for([] { return false; }, quick_watch.hang_after + 4 * quick_watch.interval);
    EXPECT_FALSE(open_dialog(app::not_responding_title).has_value());
    EXPECT_NE(host().find_window("popup-0"), nullptr) << "the popup was not ended mid-flow";
}

// The Go menu acts on the main window's web view, never through its page.
class healing_go_menu : public healing_main {
protected:
    static void choose(const char* item) {
        g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()), "menu",
                                       g_variant_new_string(item));
    }
};

TEST_F(healing_go_menu, reload_of_a_page_reached_by_a_form_post_asks_for_it_by_get) {
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host, "heal_form.html")));
    eval(main_window(), "document.forms[0].submit(); return true");
    ASSERT_TRUE(wait_until_shows("main", https_page(app_host, "nav_plain.html"), "Plain page"));
    m_stand_in->clear();
    eval(main_window(), "window.kept = true; return true");
    choose("reload");
    ASSERT_TRUE(wait_for([&] { return seen("GET", "/pages/nav_plain.html") == 1; })) << requests_text();
    ASSERT_TRUE(wait_for([&] {
        const auto fresh = try_eval(main_window(), "return window.kept === undefined && document.readyState", 2s);
        return fresh && *fresh == "\"complete\"";
    })) << "a new document";
    EXPECT_EQ(seen("POST", "/pages/nav_plain.html"), 0) << requests_text();
}

TEST_F(healing_go_menu, back_and_home_work_on_a_page_that_replaced_history) {
    const std::string first = https_page(app_host, "nav_plain.html");
    const std::string second = https_page(app_host);
    ASSERT_NO_FATAL_FAILURE(open(main_window(), first));
    ASSERT_NO_FATAL_FAILURE(open(main_window(), second));
    eval(main_window(), "history.back = () => {}; history.go = () => {}; history.forward = () => {};"
                        "addEventListener('popstate', (e) => e.stopImmediatePropagation(), true); return true");
    choose("back");
    ASSERT_TRUE(wait_until_shows("main", first, "Plain page"));
    eval(main_window(), "history.forward = () => {}; location.assign = () => {}; return true");
    choose("home");
    EXPECT_TRUE(wait_for_url(main_window(), [](const std::string& url) { return url.ends_with("/admin"); }, 10s));
}

TEST_F(healing_go_menu, home_reaches_a_page_that_runs_in_a_loop_within_seconds) {
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host)));
    run_in_page("while (true) {}");
    ASSERT_TRUE(wait_for([&] { return !try_eval(main_window(), "return 1", 1s).has_value(); }, 10s));
    const auto pressed = std::chrono::steady_clock::now();
    choose("home");
    ASSERT_TRUE(wait_until_shows("main", std::string("https://") + app_host + "/admin", "Admin", 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 5s);
    // The load of the item stayed: the recovery did not load the old page over it.
    wait_for([] { return false; }, 2s);
    EXPECT_TRUE(shows("main", std::string("https://") + app_host + "/admin", "Admin"));
    expect_bridge_works();
}

TEST_F(healing_main, a_crash_on_a_page_elsewhere_loads_the_web_apps_base_address) {
    // Taken there by another page, as opener.location could.
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page("sign-in.evil.example", "nav_plain.html")));
    m_stand_in->clear();
    ASSERT_NO_FATAL_FAILURE(kill_web_processes());
    ASSERT_TRUE(wait_for_url(
        main_window(), [](const std::string& url) { return url.starts_with(std::string("https://") + app_host); },
        20s))
        << main_window()->url();
    EXPECT_EQ(seen("GET", "/pages/nav_plain.html", "sign-in.evil.example"), 0) << requests_text();
}

// A window of the shell's own, which says why its page's process ended.
class healing_memory : public healing<bridge_fixture> {
protected:
    void SetUp() override {
        bridge_fixture::SetUp();
        m_adjust_host = [](shell::application_options& options) { options.page_memory_limit_mib = 256; };
        ASSERT_NO_FATAL_FAILURE(start_host());
    }
};

TEST_F(healing_memory, a_page_past_the_memory_limit_is_ended_by_webkit_with_that_reason) {
    auto reasons = std::make_shared<std::vector<shell::page_end_reason>>();
    shell::window_options options;
    options.label = "memory";
    options.url = https_page(app_host);
    options.on_page_ended = [reasons](shell::page_end_reason reason) { reasons->push_back(reason); };
    ASSERT_TRUE(host().build_window(std::move(options)));
    ASSERT_TRUE(wait_until_shows("memory", https_page(app_host), "Bridge probe"));
    // Up to 640 MiB, touched so that it is really used, then no further.
    eval(host().find_window("memory"),
         "window.hog = [];"
         "const grow = () => {"
         "  const block = new Uint8Array(32 << 20); block.fill(7); window.hog.push(block);"
         "  if (window.hog.length < 20) setTimeout(grow, 20);"
         "};"
         "setTimeout(grow, 100); return true");
    ASSERT_TRUE(wait_for([&] { return !reasons->empty(); }, 40s));
    EXPECT_EQ(reasons->front(), shell::page_end_reason::memory_limit);
}

}  // namespace
}  // namespace halvane::testing

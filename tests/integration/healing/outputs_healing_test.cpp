// The main window and both outputs when the engine's processes behind them
// end: killed from outside, or hung and ended by the program.
#include <unistd.h>

#include <cstdio>

#include "healing.hpp"
#include "screens_fixture.hpp"

namespace halvane::testing {
namespace {

using json = nlohmann::json;

const screen_rect first{0, 0, 1920, 1080};
const screen_rect second{1920, 0, 1280, 1024};

class healing_outputs : public healing<screens_fixture> {
protected:
    void SetUp() override {
        screens_fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(plug({first, second}));
        ASSERT_NO_FATAL_FAILURE(start_program());
        ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host)));
        ASSERT_TRUE(command("screens_open_output", {{"kind", "stage"}, {"screen", "VNC-1"}}));
        ASSERT_TRUE(command("screens_open_output", {{"kind", "audience"}, {"screen", "VNC-0"}}));
        ASSERT_TRUE(outputs_in_place());
        ASSERT_TRUE(wait_until_shows("output-stage", output_page("stage"), "Output stage"));
        ASSERT_TRUE(wait_until_shows("output-audience", output_page("audience"), "Output audience"));
    }

    bool outputs_in_place() {
        return wait_until_covers("Halvane Stage", second).has_value() &&
               wait_until_covers("Halvane Audience", first).has_value();
    }
};

TEST_F(healing_outputs, every_window_comes_back_after_all_its_web_processes_are_killed_three_times_in_a_row) {
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        m_stand_in->clear();
        ASSERT_NO_FATAL_FAILURE(kill_web_processes());
        // Each page is asked for again by itself.
        EXPECT_TRUE(wait_for(
            [&] {
                return seen("GET", "/pages/bridge_probe.html") > 0 &&
                       seen("GET", "/present/stage?output=desktop") > 0 &&
                       seen("GET", "/present/audience?output=desktop") > 0;
            },
            20s))
            << requests_text();
        EXPECT_TRUE(wait_until_shows("main", https_page(app_host), "Bridge probe"));
        EXPECT_TRUE(wait_until_shows("output-stage", output_page("stage"), "Output stage"));
        EXPECT_TRUE(wait_until_shows("output-audience", output_page("audience"), "Output audience"));
        // The new document of the main window has the bridge again.
        const auto outputs = command("screens_outputs");
        ASSERT_TRUE(outputs) << outputs.error();
        EXPECT_EQ((*outputs)[1]["screenName"], "VNC-1");
        EXPECT_TRUE(outputs_in_place());
    }
}

TEST_F(healing_outputs, an_output_whose_page_hangs_is_ended_by_the_program_and_loaded_again) {
    eval(host().find_window("output-audience"), "window.kept = true; return true");
    m_stand_in->clear();
    const auto started = std::chrono::steady_clock::now();
    // Nobody touches the window: only the program's own probes can tell.
    eval(host().find_window("output-stage"), "setTimeout(() => { for (;;) {} }, 300); return true");
    ASSERT_TRUE(wait_for([&] { return seen("GET", "/present/stage?output=desktop") > 0; }, 25s)) << requests_text();
    EXPECT_TRUE(wait_until_shows("output-stage", output_page("stage"), "Output stage"));
    std::printf(
        "[healing] hung output back after %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
    EXPECT_TRUE(outputs_in_place());
    // The other output has a process of its own and was left alone.
    EXPECT_EQ(eval(host().find_window("output-audience"), "return window.kept === true"), true);
    EXPECT_EQ(seen("GET", "/present/audience?output=desktop"), 0);
}

TEST_F(healing_outputs, an_output_that_keeps_failing_stays_black_and_leaves_the_processor_idle) {
    set_service_reachable(false);
    ASSERT_NO_FATAL_FAILURE(kill_web_processes());
    // Black, with nothing of the page's on it.
    auto black = [&](const char* label) {
        auto state = try_eval(host().find_window(label),
                              "return [document.title, getComputedStyle(document.body).backgroundColor]", 2s);
        return state && *state == json({"", "rgb(0, 0, 0)"}).dump();
    };
    ASSERT_TRUE(wait_for([&] { return black("output-stage") && black("output-audience"); }, 20s));

    // The share of a core that the program and its engine's processes use
    // over a span of failed loads, each tried again after its pause.
    // Near idle: a loop that loaded again without pause would keep a core busy.
    constexpr double idle_share = 0.25;
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    auto busy_share = [&](std::chrono::milliseconds span) {
        const auto before = tree_cpu_ticks();
        const auto started = std::chrono::steady_clock::now();
        wait_for([] { return false; }, span);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const double busy = static_cast<double>(tree_cpu_ticks() - before) / static_cast<double>(ticks_per_second);
        std::printf("[healing] CPU while failing: %.2f s over %.1f s\n", busy, seconds);
        return busy / seconds;
    };
    // The new web processes start, and the main window goes to its start
    // page, on a loaded machine in more than a second: the span is measured
    // from the first quiet second, which a loop that never pauses never has.
    ASSERT_TRUE(wait_for([&] { return busy_share(1s) < idle_share; }, 15s));
    EXPECT_LT(busy_share(10s), idle_share);
    EXPECT_TRUE(black("output-stage"));

    // It never stopped trying: back by itself once the service is.
    set_service_reachable(true);
    EXPECT_TRUE(wait_until_shows("output-stage", output_page("stage"), "Output stage", 30s));
    EXPECT_TRUE(wait_until_shows("output-audience", output_page("audience"), "Output audience", 30s));
    EXPECT_TRUE(outputs_in_place());
}

}  // namespace
}  // namespace halvane::testing

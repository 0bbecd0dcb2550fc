// Kills every web process of the program N times with the main window and
// both outputs open, and measures for each window the time from the kill to
// its page loaded again (its document complete, with its own title). Prints
// the median and the worst per window and over all. The goal is every window
// back within 2 s of its process ending.
//
//   bench_healing [KILLS]     (default: 20)
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "healing.hpp"
#include "screens_fixture.hpp"

namespace halvane::testing {
namespace {

int kills = 20;

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

const screen_rect first{0, 0, 1920, 1080};
const screen_rect second{1920, 0, 1280, 1024};

struct page {
    std::string label;
    std::string url;
    std::string title;
};

class healing_bench : public healing<screens_fixture> {
protected:
    // Asks every window at once, again and again, whether it shows its page;
    // gives the time each first did, counted from `since`.
    std::map<std::string, double> time_until_shown(const std::vector<page>& pages, clock_type::time_point since) {
        struct progress {
            std::map<std::string, double> shown_ms;
            std::map<std::string, clock_type::time_point> asked;
        };
        auto state = std::make_shared<progress>();
        wait_for([&] {
            const auto now = clock_type::now();
            for (const auto& p : pages) {
                if (state->shown_ms.contains(p.label)) continue;
                const auto asked = state->asked.find(p.label);
                // One question at a time, or another when one has gone unanswered for a while.
                if (asked != state->asked.end() && now - asked->second < 300ms) continue;
                shell::window* window = host().find_window(p.label);
                if (!window) continue;
                state->asked[p.label] = now;
                const std::string wanted = nlohmann::json({p.url, "complete", p.title}).dump();
                window->evaluate("return [location.href, document.readyState, document.title]",
                                 [state, label = p.label, wanted, since](shell::window::evaluation result) {
                                     state->asked.erase(label);
                                     if (result && *result == wanted && !state->shown_ms.contains(label))
                                         state->shown_ms[label] =
                                             std::chrono::duration<double, std::milli>(clock_type::now() - since).count();
                                 });
            }
            return state->shown_ms.size() == pages.size();
        }, 60s);
        return state->shown_ms;
    }
};

void report(const std::string& what, std::vector<double> times) {
    if (times.empty()) {
        std::printf("%-16s no figures\n", what.c_str());
        return;
    }
    std::sort(times.begin(), times.end());
    const double median = times.size() % 2 ? times[times.size() / 2]
                                           : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    const auto within = std::count_if(times.begin(), times.end(), [](double t) { return t <= 2000; });
    std::printf("%-16s median %6.0f ms   worst %6.0f ms   within 2 s: %ld of %zu\n", what.c_str(), median,
                times.back(), static_cast<long>(within), times.size());
}

TEST_F(healing_bench, time_from_kill_to_page_loaded_again) {
    ASSERT_NO_FATAL_FAILURE(plug({first, second}));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host)));
    ASSERT_TRUE(command("screens_open_output", {{"kind", "stage"}, {"screen", "VNC-1"}}));
    ASSERT_TRUE(command("screens_open_output", {{"kind", "audience"}, {"screen", "VNC-0"}}));
    const std::vector<page> pages{{"main", https_page(app_host), "Bridge probe"},
                                  {"output-stage", output_page("stage"), "Output stage"},
                                  {"output-audience", output_page("audience"), "Output audience"}};
    time_until_shown(pages, clock_type::now());

    std::map<std::string, std::vector<double>> times;
    std::vector<double> all;
    for (int round = 0; round < kills; ++round) {
        ASSERT_NO_FATAL_FAILURE(kill_web_processes());
        const auto killed = clock_type::now();
        const auto shown = time_until_shown(pages, killed);
        for (const auto& p : pages) {
            const auto found = shown.find(p.label);
            if (found == shown.end()) {
                std::printf("round %d: %s did not come back within 60 s\n", round + 1, p.label.c_str());
                continue;
            }
            times[p.label].push_back(found->second);
            all.push_back(found->second);
        }
    }
    std::printf("From SIGKILL of every web process to each page loaded again, over %d kills:\n", kills);
    for (const auto& p : pages) report(p.label, times[p.label]);
    report("every window", all);
}

}  // namespace
}  // namespace halvane::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) halvane::testing::kills = std::max(1, std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}

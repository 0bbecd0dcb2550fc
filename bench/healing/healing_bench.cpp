// Kills every web process of the program once, with the main window and both
// outputs open, and measures for each window the time from the kill to its
// page loaded again (its document complete, with its own title). Prints one
// line per window: "<label> <milliseconds>".
//
// One kill per run of the program: kills in a row within two minutes are
// answered by the program's own pauses (an output waits longer each time,
// the main window stops after five), which is policy, not the time it takes
// a window to come back. bench/healing/run.sh runs it as often as asked and
// gives the median and the worst. The goal is every window back within 2 s
// of its process ending.
#include <cstdio>
#include <map>
#include <memory>

#include "healing.hpp"
#include "screens_fixture.hpp"

namespace halvane::testing {
namespace {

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
        wait_for(
            [&] {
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
                    window->evaluate(
                        "return [location.href, document.readyState, document.title]",
                        [state, label = p.label, wanted, since](shell::window::evaluation result) {
                            state->asked.erase(label);
                            if (result && *result == wanted && !state->shown_ms.contains(label))
                                state->shown_ms[label] =
                                    std::chrono::duration<double, std::milli>(clock_type::now() - since).count();
                        });
                }
                return state->shown_ms.size() == pages.size();
            },
            60s);
        return state->shown_ms;
    }
};

TEST_F(healing_bench, time_from_kill_to_page_loaded_again) {
    ASSERT_NO_FATAL_FAILURE(plug({first, second}));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page(app_host)));
    ASSERT_TRUE(command("screens_open_output", {{"kind", "stage"}, {"screen", "VNC-1"}}));
    ASSERT_TRUE(command("screens_open_output", {{"kind", "audience"}, {"screen", "VNC-0"}}));
    const std::vector<page> pages{{"main", https_page(app_host), "Bridge probe"},
                                  {"output-stage", output_page("stage"), "Output stage"},
                                  {"output-audience", output_page("audience"), "Output audience"}};
    ASSERT_EQ(time_until_shown(pages, clock_type::now()).size(), pages.size());

    ASSERT_NO_FATAL_FAILURE(kill_web_processes());
    const auto shown = time_until_shown(pages, clock_type::now());
    for (const auto& p : pages) {
        const auto found = shown.find(p.label);
        if (found == shown.end())
            std::printf("%s none\n", p.label.c_str());
        else
            std::printf("%s %.0f\n", p.label.c_str(), found->second);
    }
}

}  // namespace
}  // namespace halvane::testing

// Blank Audience, as the operator presses it, 20 times:
// for each, the time from the menu item to the audience's screen showing
// black, as the X server has it. Prints the median and the worst; the goal
// is one frame, under 50 ms.
//
// The screen is read a few pixels at a time (its centre and four points
// near its corners) on a thread of its own with a connection of its own, as
// fast as the X server answers, while the program's loop runs as it would.
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "screen_pixels.hpp"
#include "screens_fixture.hpp"

namespace halvane::testing {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int rounds = 20;

class blank_bench : public presenting_fixture {
protected:
    // From the item to black (or, for `black` false, to the slide again).
    std::optional<double> time_until(bool black) {
        std::atomic<bool> done = false;
        std::optional<double> taken;
        const auto started = clock_type::now();
        g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()), "menu",
                                       g_variant_new_string("blank-audience"));
        std::thread sampler([&] {
            screen_pixels pixels;
            while (pixels && clock_type::now() - started < 5s) {
                if (pixels.points_black(audience_screen) == black) {
                    taken = std::chrono::duration<double, std::milli>(clock_type::now() - started).count();
                    break;
                }
            }
            done = true;
        });
        wait_for([&] { return done.load(); }, 10s);
        sampler.join();
        return taken;
    }
};

TEST_F(blank_bench, time_from_blank_audience_to_a_black_screen) {
    std::vector<double> times;
    int missed = 0;
    for (int i = 0; i < rounds; ++i) {
        if (auto taken = time_until(true))
            times.push_back(*taken);
        else
            ++missed;
        // Back to the slide, and a moment as a service would have.
        time_until(false);
        wait_for([] { return false; }, 300ms);
    }
    std::ranges::sort(times);
    if (times.empty()) {
        std::printf("Blank Audience: never black in %d rounds\n", rounds);
        return;
    }
    const std::size_t n = times.size();
    const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    std::printf("From Blank Audience to the audience's screen black, %d rounds (goal: one frame, under 50 ms):\n"
                "median %.1f ms   worst %.1f ms   never black: %d\n",
                rounds, median, times.back(), missed);
}

}  // namespace
}  // namespace halvane::testing

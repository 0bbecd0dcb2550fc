// The outputs under a Wayland compositor, N rounds of cables (a third monitor
// plugged and unplugged, then the stage's monitor unplugged and plugged back):
// how many rounds the stage came back, or waited where the monitor returned
// under another name, with the program still running; the slowest return;
// the longest the compositor kept the stage off its monitor before the
// program sent it back; and the longest the stage showed on another monitor
// after its own went. Run by bench/screens/wayland.sh, once per compositor.
//
//   bench_wayland_screens [ROUNDS]     (default 20)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "wayland_fixture.hpp"

namespace halvane::testing {
namespace {

int rounds = 20;

// "median M ms, slowest S ms" of the times, or "none".
std::string spread(std::vector<long long> ms) {
    if (ms.empty()) return "none";
    std::sort(ms.begin(), ms.end());
    return "median " + std::to_string(ms[ms.size() / 2]) + " ms, slowest " + std::to_string(ms.back()) + " ms";
}

class wayland_bench : public wayland_fixture {};

TEST_F(wayland_bench, rounds_of_cables) {
    ASSERT_NO_FATAL_FAILURE(open_both());
    int came_back = 0, stayed_waiting = 0, failed = 0;
    long long longest_elsewhere = -1;
    std::vector<long long> back, moved;
    std::string first_failure;
    for (int i = 0; i < rounds; ++i) {
        const auto r = cycle();
        if (!r.ok) {
            ++failed;
            if (first_failure.empty()) first_failure = r.failure;
            break;  // the layout is no longer known: stop counting
        }
        came_back += r.came_back;
        stayed_waiting += r.stayed_waiting;
        if (r.back_ms >= 0) back.push_back(r.back_ms);
        if (r.moved_back_ms >= 0) moved.push_back(r.moved_back_ms);
        longest_elsewhere = std::max(longest_elsewhere, r.shown_elsewhere_ms);
    }
    const auto c = m_display.compositor().c_str();
    std::printf("\n== %s, %d rounds asked\n", c, rounds);
    std::printf("came back under the same name: %d; waited, the name having changed: %d; failed: %d %s\n", came_back,
                stayed_waiting, failed, first_failure.c_str());
    std::printf("return, GTK listing the monitor to the stage full screen on it: %s\n", spread(back).c_str());
    std::printf("moved off its monitor by the compositor, until back (%zu of the rounds): %s\n", moved.size(),
                spread(moved).c_str());
    std::printf("shown on another monitor after its own went, longest: %lld ms (-1: never)\n", longest_elsewhere);
    std::printf("the program still running: %s\n", main_window() ? "yes" : "no");
}

}  // namespace
}  // namespace halvane::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) halvane::testing::rounds = std::max(1, std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}

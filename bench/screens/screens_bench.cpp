// Unplug, plug back elsewhere, rearrange: N times with both outputs open,
// counting how often the stage output came back full screen on its screen
// within 2.5 s, and the slowest. Then the idle CPU of the whole process tree
// over a minute with both outputs held on two screens, beside the same
// program with none open.
//
//   bench_screens [CYCLES] [IDLE_SECONDS]     (defaults: 50, 60)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "process_tree.hpp"
#include "screens_fixture.hpp"

namespace halvane::testing {
namespace {

int cycles = 50;
int idle_seconds = 60;

using namespace std::chrono_literals;

// CPU time of this process and everything it started, in milliseconds, per
// process (a process is its id and start time, so a reused id is another).
std::map<std::pair<pid_t, unsigned long long>, double> tree_cpu_ms() {
    std::map<std::pair<pid_t, unsigned long long>, double> out;
    for (pid_t pid : process_tree(getpid())) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double ticks = 0;
        // After the name: state is field 3; utime and stime are 14 and 15.
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stod(field);
        out[{pid, process_start_ticks(pid)}] = ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return out;
}

class screens_bench : public screens_fixture {
protected:
    // Runs the main loop for the time given and gives the tree's CPU share.
    double idle_cpu_percent() {
        const auto before = tree_cpu_ms();
        const auto started = std::chrono::steady_clock::now();
        wait_for([] { return false; }, std::chrono::seconds(idle_seconds));
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        double used = 0;
        for (const auto& [process, ms] : tree_cpu_ms()) {
            const auto earlier = before.find(process);
            used += ms - (earlier == before.end() ? 0.0 : earlier->second);
        }
        return 100.0 * used / wall;
    }
};

TEST_F(screens_bench, cycles_and_idle_cpu) {
    const screen_rect first{0, 0, 1920, 1080};
    const screen_rect second{1920, 0, 1280, 1024};
    ASSERT_NO_FATAL_FAILURE(plug({first, second}));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page("app.halvane.test")));
    ASSERT_TRUE(invoke(main_window(), "screens_open_output", {{"kind", "stage"}, {"screen", "VNC-1"}}));
    ASSERT_TRUE(invoke(main_window(), "screens_open_output", {{"kind", "audience"}, {"screen", "VNC-0"}}));
    ASSERT_TRUE(wait_until_covers("Halvane Stage", second));
    ASSERT_TRUE(wait_until_covers("Halvane Audience", first));

    // Each cycle: unplug the stage screen, plug it back at another place and
    // size, then swap the arrangement so the stage window sits on the wrong
    // screen. Each return is timed from the layout change.
    std::vector<long long> returns;
    int missed = 0;
    const screen_rect places[] = {{1920, 0, 1280, 1024}, {0, 1080, 1280, 720}, {1920, 200, 1024, 768}};
    for (int cycle = 0; cycle < cycles; ++cycle) {
        ASSERT_NO_FATAL_FAILURE(plug({first}));
        ASSERT_TRUE(wait_for(
            [&] {
                const auto w = inspect("Halvane Stage");
                return w && !w->mapped;
            },
            15s));
        const screen_rect back = places[cycle % 3];
        ASSERT_NO_FATAL_FAILURE(plug({first, back}));
        const auto came = wait_until_covers("Halvane Stage", back);
        if (came)
            returns.push_back(came->count());
        else
            ++missed;
        // Swapped: the second screen now lies where the first was.
        const screen_rect moved_first{back.width, 0, 1920, 1080};
        const screen_rect moved_second{0, 0, back.width, back.height};
        ASSERT_NO_FATAL_FAILURE(plug({moved_first, moved_second}));
        const auto put = wait_until_covers("Halvane Stage", moved_second);
        if (put)
            returns.push_back(put->count());
        else
            ++missed;
        ASSERT_NO_FATAL_FAILURE(plug({first, second}));
        const auto home = wait_until_covers("Halvane Stage", second);
        if (home)
            returns.push_back(home->count());
        else
            ++missed;
    }
    const auto within = std::ranges::count_if(returns, [](long long ms) { return ms <= 2500; });
    std::sort(returns.begin(), returns.end());
    std::printf("cycles: %d (each: unplug, plug back elsewhere, swap, restore)\n", cycles);
    std::printf("returns full screen on the right screen: %zu of %zu within 2.5 s, %d never\n",
                static_cast<std::size_t>(within), returns.size() + missed, missed);
    if (!returns.empty())
        std::printf("time to return: median %lld ms, slowest %lld ms\n", returns[returns.size() / 2], returns.back());

    // Let the last placement and page paints settle before measuring.
    wait_for([] { return false; }, 3s);
    std::printf("idle CPU of the process tree over %d s, both outputs held: %.2f %%\n", idle_seconds,
                idle_cpu_percent());
    ASSERT_TRUE(invoke(main_window(), "screens_close_output", {{"kind", "stage"}}));
    ASSERT_TRUE(invoke(main_window(), "screens_close_output", {{"kind", "audience"}}));
    ASSERT_TRUE(
        wait_for([&] { return !host().find_window("output-stage") && !host().find_window("output-audience"); }));
    wait_for([] { return false; }, 3s);
    std::printf("idle CPU of the process tree over %d s, no outputs: %.2f %%\n", idle_seconds, idle_cpu_percent());
}

}  // namespace
}  // namespace halvane::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) halvane::testing::cycles = std::max(1, std::atoi(argv[1]));
    if (argc > 2) halvane::testing::idle_seconds = std::max(1, std::atoi(argv[2]));
    return RUN_ALL_TESTS();
}

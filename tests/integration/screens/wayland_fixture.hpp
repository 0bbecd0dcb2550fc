// The program under a real Wayland compositor whose monitors come and go
// (mutter headless or a nested sway, tests/support/wayland_display.hpp), with
// two monitors to begin with, the stage on the second and the audience on the
// first. Skipped unless HALVANE_TEST_COMPOSITOR names a compositor
// (scripts/wayland_test.sh sets it). Each case starts its own compositor.
//
// Where a window is: under sway the compositor's own tree says (output, full
// screen); under mutter, which has no such list, the monitors that the
// compositor says the window's surface has entered, and its full-screen
// state, as GDK receives them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge_fixture.hpp"
#include "wayland_display.hpp"

namespace halvane::testing {

class wayland_fixture : public bridge_fixture {
protected:
    using clock_type = std::chrono::steady_clock;

    void SetUp() override;
    void TearDown() override;

    bool names_known();
    std::expected<nlohmann::json, std::string> command(const std::string& name,
                                                       const nlohmann::json& args = nlohmann::json::object()) {
        return invoke(main_window(), name, args);
    }
    nlohmann::json status(const std::string& kind);

    // The output is shown, full screen, on the monitor with this name, as the
    // compositor tells.
    bool on_monitor(const std::string& kind, const std::string& name);
    bool both_in_place() { return on_monitor("stage", m_names[1]) && on_monitor("audience", m_names[0]); }
    // Waits until both outputs are on their monitors and are still there a
    // second later (the compositor's own moves come after the change that
    // caused them); prints and gives the time to the first.
    std::optional<long long> both_in_place_after(const char* what);
    void iterate_for(std::chrono::milliseconds span);
    void open_both();

    // Follows the stage's moves between monitors from now on.
    void follow_stage();
    // The longest span from the stage leaving its monitor to its coming back
    // since follow_stage; -1 when it never left.
    long long longest_away() const;

    // One round of what a Sunday's cables do: a third monitor plugged and
    // unplugged, then the stage's monitor unplugged and plugged back.
    struct cycle_result {
        bool ok = false;                    // every step ended as it should
        bool came_back = false;             // the monitor returned under its name, and the stage with it
        bool stayed_waiting = false;        // it returned under another name, and the stage waited
        long long back_ms = -1;             // from GTK listing the monitor to the stage full screen there
        long long moved_back_ms = -1;       // longest the compositor kept the stage off its monitor
        long long shown_elsewhere_ms = -1;  // longest it showed elsewhere after its monitor went
        std::string failure;
    };
    cycle_result cycle();

    static long long ms_between(clock_type::time_point from, clock_type::time_point to) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    }

    wayland_display m_display;
    std::vector<std::string> m_names;
    shell::connection m_follow;
    std::vector<std::pair<clock_type::time_point, bool>> m_stage_moves;
    std::optional<clock_type::time_point> m_shown_elsewhere;
};

}  // namespace halvane::testing

// The main window under real Wayland compositors: the program picks Wayland
// by itself when WAYLAND_DISPLAY is set (nothing names a backend), and a
// later launch brings back the window's size, maximised and full-screen state,
// while the compositor chooses its place.
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "wayland_fixture.hpp"

namespace halvane::testing {
namespace {

class wayland_main_window : public wayland_fixture {};

TEST_F(wayland_main_window, runs_on_wayland_by_itself) {
    EXPECT_EQ(std::getenv("GDK_BACKEND"), nullptr);
    EXPECT_EQ(std::getenv("DISPLAY"), nullptr);
    // The monitors are the compositor's, and no window can read its place.
    std::vector<std::string> names;
    for (const auto& m : host().monitors()) names.push_back(m.connector);
    EXPECT_EQ(names, m_names);
    EXPECT_EQ(main_window()->position(), std::nullopt);
}

TEST_F(wayland_main_window, later_launches_restore_size_maximised_and_full_screen) {
    const auto state_file = app_data_dir() / "window-state.json";
    auto saved_state = [&] { return file_text(state_file); };
    const shell::monitor first = host().monitors().front();
    struct row {
        const char* name;
        std::function<void(shell::window&)> change;
        std::function<bool(const shell::window&)> holds;
        const char* saved;
        bool tiling_decides = false;
    };
    const row rows[] = {
        {"a size of its own",
         [](shell::window& w) {
             w.resize({1000, 700});
         },
         [](const shell::window& w) {
             return w.inner_size() == shell::size{1000, 700} && !w.is_maximized() && !w.is_fullscreen();
         },
         "\"width\":1000", true},
        {"maximised", [](shell::window& w) { w.toggle_maximize(); },
         [](const shell::window& w) { return w.is_maximized(); }, "\"maximized\":true", true},
        {"full screen", [&](shell::window& w) { (void)w.fullscreen_on(first); },
         [](const shell::window& w) { return w.is_fullscreen(); }, "\"fullscreen\":true"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A first launch with nothing saved.
        stop_program();
        std::filesystem::remove(state_file);
        ASSERT_NO_FATAL_FAILURE(start_program());
        ASSERT_TRUE(wait_for([&] { return main_window()->is_visible() && main_window()->inner_size().width > 0; }));
        r.change(*main_window());
        const bool tiled = r.tiling_decides && m_display.compositor() == "sway";
        if (tiled && !wait_for([&] { return r.holds(*main_window()); }, 3s)) {
            // A tiling compositor keeps a window in its tile.
            std::printf("[wayland sway] main window %s: kept in its tile by the compositor\n", r.name);
            continue;
        }
        ASSERT_TRUE(wait_for([&] { return r.holds(*main_window()); }));
        ASSERT_TRUE(wait_for([&] { return saved_state().find(r.saved) != std::string::npos; })) << saved_state();
        stop_program();

        ASSERT_NO_FATAL_FAILURE(start_program());
        const bool restored = wait_for([&] { return r.holds(*main_window()); });
        if (tiled) {
            // A tiling compositor gives a new window its tile, whatever
            // the window asks before it is mapped.
            std::printf("[wayland sway] main window %s: %s\n", r.name, restored ? "restored" : "not restored");
        } else {
            EXPECT_TRUE(restored) << saved_state();
        }
    }
}

}  // namespace
}  // namespace halvane::testing

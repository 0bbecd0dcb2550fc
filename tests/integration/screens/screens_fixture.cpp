/*
 * Drives a virtual X display and reads back from the X server what became of the program's
 * windows. Layout changes go to the display and, once the program runs, are confirmed through
 * GTK's own monitor list. Window state and pixels come from command-line X tools whose printed
 * text is parsed here, so a missing window or failed tool shows up as an empty result. The
 * presenting fixture builds on this in a fixed order: screens, program, page, outputs.
 */
#include "screens_fixture.hpp"

#include <future>
#include <regex>

namespace halvane::testing {

namespace {

// Reads the number after the first `label`: "Width: 1280" gives 1280, as atoi skips the blanks. A
// missing label gives -1.
int field(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

}  // namespace

void screens_fixture::SetUp() {
    bridge_fixture::SetUp();
    const auto failure = m_display.start();
    ASSERT_TRUE(failure.empty()) << failure;
}

void screens_fixture::TearDown() {
    // The base class cleans up while the X server still runs; the display goes last.
    bridge_fixture::TearDown();
    m_display.stop();
}

void screens_fixture::plug(const std::vector<screen_rect>& screens) {
    ASSERT_TRUE(m_display.set_screens(screens));
    // Before the program starts there is no monitor list to wait for; presenting_fixture plugs its
    // screens at that stage.
    if (!m_session) return;
    const bool seen = wait_for([&] {
        const auto monitors = host().monitors();
        // Also keeps monitors[i] below in range. The comparison is by index, so GTK must list the
        // monitors in the order of `screens`.
        if (monitors.size() != screens.size()) return false;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            const auto& g = monitors[i].geometry;
            const auto& s = screens[i];
            if (g.x != s.x || g.y != s.y || g.width != s.width || g.height != s.height) return false;
        }
        return true;
    });
    ASSERT_TRUE(seen) << "GTK did not see the new screens";
}

std::optional<x_window> screens_fixture::inspect(const std::string& title) {
    // The title becomes part of a quoted regular expression, so it must be plain text.
    const std::string id = command_output("xdotool search --name '^" + title + "$' 2>/dev/null | head -n1");
    if (id.empty()) return std::nullopt;
    const std::string info = command_output("xwininfo -id " + id + " 2>/dev/null");
    if (info.empty()) return std::nullopt;
    x_window w;
    w.mapped = info.find("Map State: IsViewable") != std::string::npos;
    // Labels match by case, so "Width:" passes over xwininfo's "Border width:".
    w.geometry = {field(info, "Absolute upper-left X:"), field(info, "Absolute upper-left Y:"), field(info, "Width:"),
                  field(info, "Height:")};
    w.fullscreen = command_output("xprop -id " + id + " _NET_WM_STATE 2>/dev/null").find("_NET_WM_STATE_FULLSCREEN") !=
                   std::string::npos;
    // A window without this property counts as decorated, since xprop then prints no numbers.
    w.undecorated =
        command_output("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null").find("= 0, 0, 0, 0") != std::string::npos;
    return w;
}

void presenting_fixture::SetUp() {
    screens_fixture::SetUp();
    // A fatal assertion only leaves the function it is in; the wrapper makes SetUp stop too.
    ASSERT_NO_FATAL_FAILURE(plug({desk, stage_screen, audience_screen}));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(open(main_window(), https_page("app.halvane.test")));
    ASSERT_TRUE(command("screens_open_output", {{"kind", "stage"}, {"screen", "VNC-1"}}));
    ASSERT_TRUE(command("screens_open_output", {{"kind", "audience"}, {"screen", "VNC-2"}}));
    ASSERT_TRUE(wait_until_covers("Halvane Stage", stage_screen));
    ASSERT_TRUE(wait_until_covers("Halvane Audience", audience_screen));
    for (const std::string kind : {"stage", "audience"})
        ASSERT_TRUE(wait_for([&] {
            // dump() puts the expected text in JSON form, quotes included.
            const auto page = try_eval(output(kind), "return location.pathname + ' ' + document.readyState", 2s);
            return page && *page == nlohmann::json("/present/" + kind + " complete").dump();
        })) << kind;
}

screens_fixture::screen_picture screens_fixture::picture_of(const screen_rect& where) {
    // ImageMagick's signature of the pixels, and the largest value of any
    // channel (0 when every pixel is black).
    const std::string crop = std::to_string(where.width) + "x" + std::to_string(where.height) + "+" +
                             std::to_string(where.x) + "+" + std::to_string(where.y);
    // Taken beside the event loop, which goes on meanwhile: the program
    // draws what the test waits for only while its loop runs.
    auto shot = std::async(std::launch::async, [crop] {
        // The 10 s limit is shorter than the 15 s wait below, so get() should not block for long.
        return command_output("timeout 10 import -silent -window root -crop " + crop +
                              " +repage -format '%# %[fx:maxima]' info: 2>/dev/null");
    });
    shell::iterate_until([&] { return shot.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15s);
    const std::string out = shot.get();
    const auto space = out.find(' ');
    // A failed shot has an empty digest and does not count as black.
    if (space == std::string::npos) return {};
    // The comparison with "0" relies on command_output dropping the final line break.
    return {out.substr(0, space), out.substr(space + 1) == "0"};
}

std::string screens_fixture::active_window_name() {
    return command_output("xdotool getactivewindow getwindowname 2>/dev/null");
}

std::optional<std::chrono::milliseconds> screens_fixture::wait_until_covers(const std::string& title,
                                                                            const screen_rect& where,
                                                                            std::chrono::milliseconds timeout) {
    const auto started = std::chrono::steady_clock::now();
    // Each check runs several X tools, so the time returned includes theirs.
    const bool covered = wait_for([&] { return covers(inspect(title), where); }, timeout);
    if (!covered) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

}  // namespace halvane::testing

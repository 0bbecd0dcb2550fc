// The two output windows, "audience" and "stage": each shown full screen on a
// screen that a page chose, and kept there while screens come and go.
//
// Everything runs on the main thread. The pauses of a placement and the
// watcher's period are timers on the main executor, so nothing here blocks
// the event loop, and tests drive it all with a virtual clock. The watcher
// runs a round every two seconds while any output has a screen, and also
// shortly after the shell reports that the monitors changed.
#pragma once

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "screens/screen_list.hpp"
#include "shell/liveness.hpp"
#include "shell/shell.hpp"

namespace halvane::screens {

inline constexpr std::array<std::string_view, 2> output_kinds{"audience", "stage"};

inline constexpr std::string_view unknown_output_text = "Unknown output (use audience or stage).";
inline constexpr std::string_view screen_gone_text = "That screen isn't connected any more. Choose another one.";
inline constexpr std::string_view close_outputs_item = "close-outputs";

// The Window menu's Blank Audience and Blank Stage: the item of a kind
// ("blank-audience") and its text, the kind of an item (none for any other
// id), and what the main window's bar says meanwhile ("Audience blanked").
std::string blank_item(std::string_view kind);
std::string blank_item_text(std::string_view kind);
std::optional<std::string_view> blank_item_kind(std::string_view item_id);
std::string blanked_text(std::string_view kind);
inline constexpr std::string_view blank_audience_shortcut = "CmdOrCtrl+Shift+B";

bool is_output_kind(std::string_view kind);
std::string output_label(std::string_view kind);  // "output-stage"
std::string output_title(std::string_view kind);  // "Halvane Stage"
std::string output_address(std::string_view base_url, std::string_view kind);

// What the watcher does with an open output whose screen it has looked up.
enum class keep_action {
    leave,       // where it belongs, or nothing to do
    hide,        // its screen is gone: out of sight until it comes back
    fullscreen,  // full screen on another monitor: sent back to its own at once
    place,       // anywhere else: the whole placement
};

// Where the window is seen. On X11 the program reads the window's place and
// finds the screen under its centre; on Wayland the compositor names the
// monitors that show the window, and a full-screen window can be sent to a
// monitor but never moved.
enum class seen_on {
    own,            // its own screen
    other_place,    // its place lies on another screen (X11)
    other_monitor,  // the compositor shows it on another monitor (Wayland)
    unknown,        // no place and no monitor known: for a shown Wayland
                    // window, between leaving one monitor and entering the next
};

// `matched`: its screen is attached.
keep_action decide_keep(bool matched, bool visible, bool fullscreen, seen_on where);

// A new monitor is first reported with no name and no size (GTK 4.8 on
// Wayland); the list is acted on once every monitor has both.
bool monitors_settled(const std::vector<shell::monitor>& monitors);

struct output_timing {
    std::chrono::milliseconds after_leaving_fullscreen{900};
    std::chrono::milliseconds before_fullscreen{150};
    std::chrono::milliseconds watch_period{2000};
    // A round soon after the monitors change, for screens that came or
    // moved; an output whose screen went is hidden at once.
    std::chrono::milliseconds after_monitors_changed{250};
    // After a placing: the window manager is still putting the window where
    // it was asked, and where it shows meanwhile says nothing.
    std::chrono::milliseconds after_placing{500};
};

// Builds the hidden output window of a kind with the program's window setup.
using output_window_builder = std::function<std::expected<shell::window*, std::string>(std::string_view kind)>;

class outputs {
public:
    outputs(shell::host& host, output_window_builder build, output_timing timing = {});
    ~outputs();
    outputs(const outputs&) = delete;
    outputs& operator=(const outputs&) = delete;

    // The commands, with their decoded arguments.
    shell::command_reply list() const;
    shell::command_reply open(std::string_view kind, std::string_view screen_text);
    shell::command_reply close(std::string_view kind);
    shell::command_reply report() const;

    // Closes both outputs (the Window menu's "Close Outputs").
    void close_all();
    // Blank Audience, Blank Stage: the output's screen goes black and its
    // page silent, or both come back. Nothing for an output that is not open.
    // Closing the output ends it.
    void toggle_blank(std::string_view kind);
    // Cancels every timer and listener; the windows are left to the shell.
    void stop();

    // For what may be kept longer than the outputs (the menu listener, the
    // command table): null once they have gone.
    shell::watched<outputs> link() { return {*this, m_life}; }

    // For tests.
    bool watching() const { return m_watching; }
    bool idle_inhibited() const { return m_inhibition.has_value(); }

private:
    shell::liveness m_life;
    struct assignment {
        std::string id;
        std::string name;
    };
    struct placement {
        unsigned generation = 0;
        bool running = false;
        // Just placed: only a screen that goes is acted on until it has settled.
        bool settling = false;
        shell::main_executor::timer step;
    };

    void place(std::string_view kind, const screen& target);
    // The placement of a kind while it is still the one of that generation:
    // a later placing, or the output's end, makes an earlier step moot.
    placement* current(const std::string& kind, unsigned generation);
    void finish_placing(std::string kind, unsigned generation, screen target, bool from_hidden);
    void focus_main();
    void start_watcher();
    void watch_round();
    void keep_on_screen(std::string_view kind, const std::vector<screen>& screens);
    void monitors_changed();
    void window_monitors_changed(const std::string& label);
    // Looks at one output's place after the delay, unless asked again first.
    void check_soon(std::string_view kind, std::chrono::milliseconds delay);
    void window_destroyed(const std::string& label, shell::window_role role);
    void forget(std::string_view kind);
    // The menu's check mark and the main window's bar.
    void show_blanked(std::string_view kind, bool blanked);
    void update_inhibition();

    shell::host& m_host;
    output_window_builder m_build;
    output_timing m_timing;
    std::map<std::string, assignment, std::less<>> m_assignments;
    std::map<std::string, placement, std::less<>> m_placements;
    bool m_watching = false;
    shell::main_executor::timer m_watch_timer;
    shell::main_executor::timer m_soon_timer;
    shell::connection m_monitors_changed;
    shell::connection m_destroyed;
    shell::connection m_window_monitors;
    std::map<std::string, shell::main_executor::timer, std::less<>> m_checks;
    std::optional<shell::connection> m_inhibition;
    bool m_stopped = false;
};

}  // namespace halvane::screens

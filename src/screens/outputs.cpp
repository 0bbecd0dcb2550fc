#include "screens/outputs.hpp"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "shell/window_rules.hpp"

namespace halvane::screens {

namespace {

constexpr std::chrono::milliseconds unsettled_retry{50};

// A window step that the windowing system refused is said; the watcher's
// next round finds the output where it is and tries again.
void note_refused(std::string_view kind, const char* step, const std::expected<void, std::string>& done) {
    if (!done)
        std::fprintf(stderr, "[output] %.*s: %s failed: %s\n", static_cast<int>(kind.size()), kind.data(), step,
                     done.error().c_str());
}

// The first screen whose rectangle holds the point.
const screen* screen_at(const std::vector<screen>& screens, std::int64_t x, std::int64_t y) {
    for (const auto& s : screens)
        if (s.x <= x && x < std::int64_t{s.x} + s.width && s.y <= y && y < std::int64_t{s.y} + s.height) return &s;
    return nullptr;
}

const screen* screen_of_monitor(const std::vector<screen>& screens, const shell::monitor& m) {
    for (const auto& s : screens)
        if (s.monitor.connector == m.connector && s.monitor.geometry == m.geometry) return &s;
    return nullptr;
}

}  // namespace

keep_action decide_keep(bool matched, bool visible, bool fullscreen, seen_on where) {
    if (!matched) return visible ? keep_action::hide : keep_action::leave;
    if (!visible) return keep_action::place;
    if (where == seen_on::own) return keep_action::leave;
    if (fullscreen && where == seen_on::other_monitor) return keep_action::fullscreen;
    // Shown full screen between two monitors: taking it out of full screen
    // now would cost a whole placement, and the enter that follows says where
    // it landed.
    if (fullscreen && where == seen_on::unknown) return keep_action::leave;
    return keep_action::place;
}

bool monitors_settled(const std::vector<shell::monitor>& monitors) {
    return std::ranges::all_of(monitors, [](const shell::monitor& m) {
        return !m.connector.empty() && m.geometry.width > 0 && m.geometry.height > 0;
    });
}

bool is_output_kind(std::string_view kind) { return std::ranges::find(output_kinds, kind) != output_kinds.end(); }

std::string output_label(std::string_view kind) { return "output-" + std::string(kind); }

std::string output_title(std::string_view kind) { return kind == "audience" ? "Halvane Audience" : "Halvane Stage"; }

namespace {

std::string capitalised(std::string_view kind) {
    std::string text(kind);
    if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

std::string blank_item(std::string_view kind) { return "blank-" + std::string(kind); }

std::string blank_item_text(std::string_view kind) { return "Blank " + capitalised(kind); }

std::optional<std::string_view> blank_item_kind(std::string_view item_id) {
    for (auto kind : output_kinds)
        if (item_id == blank_item(kind)) return kind;
    return std::nullopt;
}

std::string blanked_text(std::string_view kind) { return capitalised(kind) + " blanked"; }

std::string output_address(std::string_view base_url, std::string_view kind) {
    return std::string(base_url) + "/present/" + std::string(kind) + "?output=desktop";
}

outputs::outputs(shell::host& host, output_window_builder build, output_timing timing)
    : m_host(host), m_build(std::move(build)), m_timing(timing) {
    m_destroyed = m_host.on_window_destroyed(
        [this](const std::string& label, shell::window_role role) { window_destroyed(label, role); });
    m_monitors_changed = m_host.on_monitors_changed([this] { monitors_changed(); });
    m_window_monitors =
        m_host.on_window_monitors_changed([this](const std::string& label) { window_monitors_changed(label); });
}

void outputs::monitors_changed() {
    if (!m_watching || m_stopped) return;
    const auto monitors = m_host.monitors();
    // A new monitor has no name or size yet: its own notifications follow.
    if (!monitors_settled(monitors)) return;
    // An output whose screen went is hidden now: the compositor may already
    // have moved it onto a screen the congregation sees.
    const auto screens = screens_of(monitors);
    for (auto kind : output_kinds) {
        const auto a = m_assignments.find(kind);
        if (a == m_assignments.end() || find_screen(screens, a->second.id, a->second.name)) continue;
        if (auto* w = m_host.find_window(output_label(kind)); w && w->is_visible()) {
            note_refused(kind, "leaving full screen", w->unfullscreen());
            w->hide();
        }
    }
    // Screens that came or moved are looked at a moment later, once the
    // windowing system has moved what it moves.
    m_soon_timer = m_host.executor().schedule(m_timing.after_monitors_changed, [this] {
        if (!monitors_settled(m_host.monitors())) return;
        const auto screens = list_screens(m_host);
        for (auto kind : output_kinds)
            if (m_assignments.contains(kind)) keep_on_screen(kind, screens);
    });
}

// The windowing system moved an output between monitors (a compositor moves
// full-screen windows when monitors change): looked at on the next turn, once
// the enter and leave of the same move have both come.
void outputs::window_monitors_changed(const std::string& label) {
    if (m_stopped) return;
    for (auto kind : output_kinds)
        if (output_label(kind) == label) check_soon(kind, std::chrono::milliseconds(0));
}

void outputs::check_soon(std::string_view kind, std::chrono::milliseconds delay) {
    if (m_stopped || !m_assignments.contains(kind)) return;
    m_checks[std::string(kind)] = m_host.executor().schedule(delay, [this, kind = std::string(kind)] {
        if (!m_assignments.contains(kind)) return;
        // A monitor still without its name or size: looked at again once
        // it has had a moment to get them.
        if (!monitors_settled(m_host.monitors())) return check_soon(kind, unsettled_retry);
        keep_on_screen(kind, list_screens(m_host));
    });
}

outputs::~outputs() {
    m_life.end();
    stop();
}

void outputs::stop() {
    m_stopped = true;
    m_watching = false;
    m_watch_timer.cancel();
    m_soon_timer.cancel();
    m_checks.clear();
    m_placements.clear();
    m_monitors_changed.reset();
    m_window_monitors.reset();
    m_destroyed.reset();
    m_inhibition.reset();
}

shell::command_reply outputs::list() const {
    auto out = nlohmann::json::array();
    for (const auto& s : list_screens(m_host)) out.push_back(screen_json(s));
    return out;
}

shell::command_reply outputs::open(std::string_view kind, std::string_view screen_text) {
    if (!is_output_kind(kind)) return std::unexpected(std::string(unknown_output_text));
    const auto screens = list_screens(m_host);
    const screen* target = find_screen(screens, screen_text, screen_text);
    if (!target) return std::unexpected(std::string(screen_gone_text));

    // An output already open is reused as it is: its page is not loaded again.
    if (!m_host.find_window(output_label(kind))) {
        auto built = m_build(kind);
        if (!built) return std::unexpected(built.error());
    }
    m_assignments.insert_or_assign(std::string(kind), assignment{target->id, target->name});
    place(kind, *target);
    start_watcher();
    update_inhibition();
    return nlohmann::json{{"kind", kind}, {"screen", screen_json(*target)}};
}

shell::command_reply outputs::close(std::string_view kind) {
    if (!is_output_kind(kind)) return std::unexpected(std::string(unknown_output_text));
    forget(kind);
    if (auto* w = m_host.find_window(output_label(kind))) w->close();
    update_inhibition();
    return nlohmann::json(nullptr);
}

void outputs::close_all() {
    // Both kinds are known ones: closing them can only succeed.
    for (auto kind : output_kinds) (void)close(kind);
}

void outputs::toggle_blank(std::string_view kind) {
    shell::window* output = m_host.find_window(output_label(kind));
    if (!output) {
        show_blanked(kind, false);
        return;
    }
    const bool blanked = !output->blanked();
    output->set_blanked(blanked);
    show_blanked(kind, blanked);
}

void outputs::show_blanked(std::string_view kind, bool blanked) {
    m_host.set_menu_item_checked(blank_item(kind), blanked);
    shell::window* main = shell::main_window(m_host);
    if (!main) return;
    if (!blanked) {
        main->hide_status_bar(blank_item(kind));
        return;
    }
    main->show_status_bar({.id = blank_item(kind),
                           .text = blanked_text(kind),
                           .button = "Show " + capitalised(kind),
                           .pressed = [self = link(), kind = std::string(kind)] {
                               if (auto* live = self.get()) live->toggle_blank(kind);
                           }});
}

shell::command_reply outputs::report() const {
    const auto screens = list_screens(m_host);
    auto out = nlohmann::json::array();
    for (auto kind : output_kinds) {
        const shell::window* w = m_host.find_window(output_label(kind));
        const auto found = m_assignments.find(kind);
        const assignment* a = found == m_assignments.end() ? nullptr : &found->second;
        const screen* match = a ? find_screen(screens, a->id, a->name) : nullptr;
        out.push_back({
            {"kind", kind},
            {"open", w != nullptr},
            {"visible", w != nullptr && w->is_visible()},
            {"screen", match ? nlohmann::json(match->id) : nlohmann::json(nullptr)},
            {"screenName", a ? nlohmann::json(a->name) : nlohmann::json(nullptr)},
            {"waiting", a != nullptr && w != nullptr && match == nullptr},
        });
    }
    return out;
}

// Puts the window full screen on the screen. A shown window already full
// screen leaves it first and gets time to settle. A hidden window is moved, sized
// and made full screen before it is shown, so it never appears anywhere
// else. A later placement of the same kind replaces this one.
void outputs::place(std::string_view kind, const screen& target) {
    auto& p = m_placements[std::string(kind)];
    const unsigned generation = ++p.generation;
    p.running = true;
    p.settling = false;
    p.step.cancel();
    shell::window* w = m_host.find_window(output_label(kind));
    if (!w) {
        p.running = false;
        return;
    }
    auto move = [this, kind = std::string(kind), generation, target] {
        placement* p = current(kind, generation);
        if (!p) return;
        shell::window* w = m_host.find_window(output_label(kind));
        if (!w) {
            p->running = false;
            return;
        }
        const bool from_hidden = !w->is_visible();
        note_refused(kind, "moving to its screen", w->move_to({target.x, target.y}));
        const double scale = target.scale > 0 ? target.scale : 1.0;
        w->resize({static_cast<int>(target.width / scale), static_cast<int>(target.height / scale)});
        p->step = m_host.executor().schedule(m_timing.before_fullscreen, [this, kind, generation, target, from_hidden] {
            finish_placing(kind, generation, target, from_hidden);
        });
    };
    if (w->is_fullscreen() && w->is_visible()) {
        note_refused(kind, "leaving full screen", w->unfullscreen());
        p.step = m_host.executor().schedule(m_timing.after_leaving_fullscreen, std::move(move));
    } else {
        // A hidden window may still count as full screen (GTK keeps the
        // state of a window the compositor no longer shows); nothing on a
        // screen waits for it to leave, so it is placed at once.
        if (w->is_fullscreen()) note_refused(kind, "leaving full screen", w->unfullscreen());
        move();
    }
}

outputs::placement* outputs::current(const std::string& kind, unsigned generation) {
    const auto p = m_placements.find(kind);
    return p != m_placements.end() && p->second.generation == generation ? &p->second : nullptr;
}

void outputs::finish_placing(std::string kind, unsigned generation, screen target, bool from_hidden) {
    placement* p = current(kind, generation);
    if (!p) return;
    p->running = false;
    shell::window* w = m_host.find_window(output_label(kind));
    if (!w) return;
    note_refused(kind, "going full screen", w->fullscreen_on(target.monitor));
    if (from_hidden || !w->is_visible()) w->show();
    focus_main();
    // Looked at again once the window manager has had time to act on it: a
    // look at once would find the window where it was before and place it
    // all over again.
    p->settling = true;
    p->step = m_host.executor().schedule(m_timing.after_placing, [this, kind, generation] {
        placement* p = current(kind, generation);
        if (!p) return;
        p->settling = false;
        check_soon(kind, std::chrono::milliseconds(0));
    });
}

void outputs::focus_main() {
    // Only the focus that a window manager gave an output by itself goes
    // back: an output the operator has clicked keeps the keyboard, also when
    // a round of placing ends after the click.
    for (auto kind : output_kinds)
        if (const auto* w = m_host.find_window(output_label(kind)); w && w->focused_by_operator()) return;
    if (auto* main = shell::main_window(m_host)) main->focus();
}

void outputs::start_watcher() {
    if (m_watching || m_stopped) return;
    m_watching = true;
    m_watch_timer = m_host.executor().schedule(m_timing.watch_period, [this] { watch_round(); });
}

void outputs::watch_round() {
    // The watcher ends in the first round with nothing to keep. It decides
    // and ends here on the main thread, where every open also runs, so an
    // open can never store its screen between this check and the end.
    if (m_assignments.empty()) {
        m_watching = false;
        return;
    }
    const auto screens = list_screens(m_host);
    for (auto kind : output_kinds)
        if (m_assignments.contains(kind)) keep_on_screen(kind, screens);
    if (m_assignments.empty()) update_inhibition();
    m_watch_timer = m_host.executor().schedule(m_timing.watch_period, [this] { watch_round(); });
}

void outputs::keep_on_screen(std::string_view kind, const std::vector<screen>& screens) {
    // A kind that is being placed is left to its placement.
    if (const auto p = m_placements.find(kind); p != m_placements.end() && p->second.running) return;
    shell::window* w = m_host.find_window(output_label(kind));
    if (!w) {
        forget(kind);
        update_inhibition();
        return;
    }
    const auto a = m_assignments.find(kind)->second;
    const screen* match = find_screen(screens, a.id, a.name);
    seen_on where = seen_on::unknown;
    if (match && w->is_visible()) {
        if (const auto frame = w->outer_frame()) {
            const std::int64_t cx = std::int64_t{frame->x} + frame->width / 2;
            const std::int64_t cy = std::int64_t{frame->y} + frame->height / 2;
            const screen* showing = screen_at(screens, cx, cy);
            where = showing && showing->id == match->id ? seen_on::own : seen_on::other_place;
        } else if (const auto monitor = w->current_monitor()) {
            // Where windows cannot read their position, ask which monitor
            // shows the window.
            const screen* showing = screen_of_monitor(screens, *monitor);
            where = showing && showing->id == match->id ? seen_on::own : seen_on::other_monitor;
        }
    }
    const keep_action action = decide_keep(match != nullptr, w->is_visible(), w->is_fullscreen(), where);
    if (const auto p = m_placements.find(kind);
        p != m_placements.end() && p->second.settling && action != keep_action::hide)
        return;
    switch (action) {
        case keep_action::leave: break;
        case keep_action::hide:
            // Unplugged: wait, hidden, for the screen to come back.
            note_refused(kind, "leaving full screen", w->unfullscreen());
            w->hide();
            break;
        case keep_action::fullscreen:
            // Moved by the compositor and still full screen: asked back onto
            // its own monitor at once, without leaving full screen first. A
            // compositor busy with its new layout may not take the request:
            // looked at again shortly, before the next round.
            note_refused(kind, "going full screen", w->fullscreen_on(match->monitor));
            focus_main();
            check_soon(kind, m_timing.after_monitors_changed);
            break;
        case keep_action::place: place(kind, *match); break;
    }
    if (match && match->id != a.id)
        m_assignments.insert_or_assign(std::string(kind), assignment{match->id, match->name});
}

void outputs::forget(std::string_view kind) {
    if (const auto a = m_assignments.find(kind); a != m_assignments.end()) m_assignments.erase(a);
    if (const auto p = m_placements.find(kind); p != m_placements.end()) m_placements.erase(p);
}

void outputs::window_destroyed(const std::string& label, shell::window_role role) {
    if (role == shell::window_role::main) {
        // Closing the main window closes both outputs.
        for (auto kind : output_kinds) {
            forget(kind);
            if (auto* w = m_host.find_window(output_label(kind))) w->close();
        }
    } else {
        for (auto kind : output_kinds)
            if (output_label(kind) == label) {
                forget(kind);
                // A closed output is no longer blanked: the next one shows its slide.
                show_blanked(kind, false);
            }
    }
    update_inhibition();
}

void outputs::update_inhibition() {
    if (m_stopped) return;
    if (m_assignments.empty())
        m_inhibition.reset();
    else if (!m_inhibition)
        m_inhibition.emplace(m_host.inhibit_idle("Showing a presentation output"));
}

}  // namespace halvane::screens

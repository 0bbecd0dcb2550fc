// Window geometry kept across runs, one record per window label, in a JSON
// file of its own. Plain C++ so that it is tested without a display.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace halvane::shell {

struct window_state {
    int width = 0;
    int height = 0;
    std::optional<point> position;
    bool maximized = false;
    bool fullscreen = false;
    bool visible = true;
    bool decorated = true;
    bool operator==(const window_state&) const = default;
};

class window_state_store {
public:
    explicit window_state_store(std::filesystem::path file);

    // Reads the file; a missing or unreadable file means no saved state.
    void load();
    std::optional<window_state> find(const std::string& label) const;
    void put(const std::string& label, const window_state& state);
    // Replaces the file whole (temporary file, flush, rename); errors are
    // returned as the system's text and leave the former file in place.
    std::optional<std::string> save() const;

    const std::filesystem::path& file() const { return m_file; }

private:
    std::filesystem::path m_file;
    std::map<std::string, window_state> m_states;
};

// A saved position is only used when the window's top-left corner still
// lies on one of the attached monitors.
bool position_on_monitors(point where, const std::vector<monitor>& monitors);

// Where a popup goes, from the geometry its page asked for: the position as
// asked, negative ones (a screen left of or above the primary) included.
// WebKit reports no position as 0,0, so 0,0 is left to the window manager.
std::optional<point> requested_popup_position(point asked);

}  // namespace halvane::shell

// The attached screens as pages see them: a display name, an identifier built
// from the name, position and size, and the mark of the primary screen.
// Positions and sizes are physical pixels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shell/shell.hpp"

namespace halvane::screens {

struct screen {
    std::string id;    // "{name}|{x},{y}|{width}x{height}"
    std::string name;  // the monitor's name as reported, or "Screen {n}"
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;
    bool primary = false;    // sits at the primary monitor's position
    shell::monitor monitor;  // the shell's record, for placing windows on it
};

// The name of the `number`th monitor (counting from 1, named or not).
std::string display_name(const shell::monitor& monitor, std::size_t number);
std::string screen_id(std::string_view name, std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);

// The screens of these monitors, in their order. Built fresh on every call.
std::vector<screen> screens_of(const std::vector<shell::monitor>& monitors);
std::vector<screen> list_screens(shell::host& host);

// The first screen whose identifier is `id`; failing that, when `name` is not
// empty, the first whose name is `name`. Exact comparisons.
const screen* find_screen(const std::vector<screen>& screens, std::string_view id, std::string_view name);

// {"height","id","name","primary","scale","width","x","y"}; scale is null
// when it is not finite.
nlohmann::json screen_json(const screen& s);

}  // namespace halvane::screens

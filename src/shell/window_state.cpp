// Window geometry kept across runs: one record per label in a JSON file,
// and where a saved or requested position may go.
#include "shell/window_state.hpp"

#include <system_error>

#include "files/replace_file.hpp"
#include "json/bounded_json.hpp"

namespace halvane::shell {

namespace {

// Width and height must both be present as positive integers, or the whole record is refused. The
// other members are optional: one that is missing or of the wrong type falls back to its default,
// so a partly damaged record still gives back its size.
std::optional<window_state> from_json(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    window_state state;
    auto width = j.find("width");
    auto height = j.find("height");
    if (width == j.end() || height == j.end() || !width->is_number_integer() || !height->is_number_integer())
        return std::nullopt;
    state.width = width->get<int>();
    state.height = height->get<int>();
    if (state.width <= 0 || state.height <= 0) return std::nullopt;
    auto x = j.find("x");
    auto y = j.find("y");
    // The position is taken only as a pair: a record with x but no y keeps its size and has no
    // position.
    if (x != j.end() && y != j.end() && x->is_number_integer() && y->is_number_integer())
        state.position = point{x->get<int>(), y->get<int>()};
    auto flag = [&](const char* key, bool fallback) {
        auto it = j.find(key);
        return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
    };
    state.maximized = flag("maximized", false);
    state.fullscreen = flag("fullscreen", false);
    state.visible = flag("visible", true);
    state.decorated = flag("decorated", true);
    return state;
}

nlohmann::json to_json(const window_state& state) {
    nlohmann::json j = {{"width", state.width},           {"height", state.height},   {"maximized", state.maximized},
                        {"fullscreen", state.fullscreen}, {"visible", state.visible}, {"decorated", state.decorated}};
    if (state.position) {
        j["x"] = state.position->x;
        j["y"] = state.position->y;
    }
    return j;
}

}  // namespace

window_state_store::window_state_store(std::filesystem::path file) : m_file(std::move(file)) {}

void window_state_store::load() {
    // Clearing first means that a failed read leaves the store empty, and that records put but not
    // yet saved are dropped.
    m_states.clear();
    auto text = files::read_file_bytes(m_file);
    if (!text) return;
    auto j = bounded_json::parse_bounded(*text);
    if (!j || !j->is_object()) return;
    // A record that from_json refuses is skipped while the others still load; the next save leaves
    // it out of the file unless put has set that label again.
    for (auto& [label, value] : j->items())
        if (auto state = from_json(value)) m_states[label] = *state;
}

std::optional<window_state> window_state_store::find(const std::string& label) const {
    auto it = m_states.find(label);
    if (it == m_states.end()) return std::nullopt;
    return it->second;
}

void window_state_store::put(const std::string& label, const window_state& state) { m_states[label] = state; }

std::optional<std::string> window_state_store::save() const {
    // Made an object explicitly, because a default json value with no labels added would be
    // written as null instead of {}.
    nlohmann::json j = nlohmann::json::object();
    for (auto& [label, state] : m_states) j[label] = to_json(state);
    if (auto made = files::ensure_private_folder(m_file.parent_path()); !made) return made.error();
    auto replaced = files::replace_file(files::system_file_system(), m_file, j.dump(), files::private_file_mode);
    if (!replaced) return replaced.error();
    return std::nullopt;
}

// Right and bottom edges are exclusive, so monitors side by side do not share a column: with x 0
// and width 1920, 1919 is inside and 1920 is not. An empty list gives false.
bool position_on_monitors(point where, const std::vector<monitor>& monitors) {
    for (const auto& m : monitors) {
        const auto& g = m.geometry;
        if (where.x >= g.x && where.x < g.x + g.width && where.y >= g.y && where.y < g.y + g.height) return true;
    }
    return false;
}

// Both coordinates must be zero to count as no position: 0,40 is returned as asked, without a look
// at the monitors.
std::optional<point> requested_popup_position(point asked) {
    if (asked == point{0, 0}) return std::nullopt;
    return asked;
}

}  // namespace halvane::shell

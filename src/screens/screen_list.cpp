/*
 * Turns the shell's monitor records into screens measured in physical pixels, finds one of them
 * again later, and writes one as JSON. The work runs through screens_of, which names each monitor,
 * scales its geometry and then joins those results into the identifier. Because that identifier
 * holds position and size, it stops matching once a monitor is moved or resized, which is why
 * find_screen can fall back to the name. No state is kept between calls.
 */
#include "screens/screen_list.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace halvane::screens {

namespace {

// One code point from UTF-8, or nothing where the bytes are not UTF-8.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
    // Plain char may be signed, so bytes from 0x80 up would turn negative and spoil the
    // comparisons and shifts below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > text.size()) return std::nullopt;
    // The mask drops the length marker from the lead byte. For E3 80 80 the length is 3, the mask
    // 0x0F leaves 3, and two rounds of six bits give 0x3000, the ideographic space.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Moves on only after a full decode, so a failure leaves the position where it was.
    at += length;
    return value;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Empty text counts as blank. Text that fails to decode does not, so display_name keeps such a
// connector name.
bool blank(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto c = next_code_point(text, at);
        if (!c || !is_unicode_space(*c)) return false;
    }
    return true;
}

// Multiplies in 64 bits because the product of two ints can overflow, which is undefined for
// signed values. 1920 at scale 2 gives 3840.
std::int32_t physical(int logical, int scale) {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(logical) * scale);
}

}  // namespace

std::string display_name(const shell::monitor& monitor, std::size_t number) {
    if (!blank(monitor.connector)) return monitor.connector;
    return "Screen " + std::to_string(number);
}

std::string screen_id(std::string_view name, std::int32_t x, std::int32_t y, std::uint32_t width,
                      std::uint32_t height) {
    return std::string(name) + "|" + std::to_string(x) + "," + std::to_string(y) + "|" + std::to_string(width) + "x" +
           std::to_string(height);
}

std::vector<screen> screens_of(const std::vector<shell::monitor>& monitors) {
    // Screens are matched to the first monitor flagged primary by position, so mirrored monitors
    // at the same origin are all marked. With none flagged, no screen is primary.
    std::optional<std::pair<std::int32_t, std::int32_t>> primary_at;
    for (const auto& m : monitors)
        if (m.primary) {
            primary_at.emplace(physical(m.geometry.x, m.scale_factor), physical(m.geometry.y, m.scale_factor));
            break;
        }
    std::vector<screen> out;
    out.reserve(monitors.size());
    std::size_t number = 0;
    for (const auto& m : monitors) {
        ++number;
        screen s;
        s.name = display_name(m, number);
        s.x = physical(m.geometry.x, m.scale_factor);
        s.y = physical(m.geometry.y, m.scale_factor);
        // A negative size becomes 0 before the cast; -1 would otherwise turn into 4294967295.
        s.width = static_cast<std::uint32_t>(std::max(0, physical(m.geometry.width, m.scale_factor)));
        s.height = static_cast<std::uint32_t>(std::max(0, physical(m.geometry.height, m.scale_factor)));
        s.scale = m.scale_factor;
        s.id = screen_id(s.name, s.x, s.y, s.width, s.height);
        s.primary = primary_at && primary_at->first == s.x && primary_at->second == s.y;
        s.monitor = m;
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<screen> list_screens(shell::host& host) { return screens_of(host.monitors()); }

// The result points into the given vector, so it must not outlive it. All identifiers are tried
// before any name, so a later exact match beats an earlier screen that only shares the name.
const screen* find_screen(const std::vector<screen>& screens, std::string_view id, std::string_view name) {
    for (const auto& s : screens)
        if (s.id == id) return &s;
    if (!name.empty())
        for (const auto& s : screens)
            if (s.name == name) return &s;
    return nullptr;
}

nlohmann::json screen_json(const screen& s) {
    nlohmann::json out = nlohmann::json::object();
    out["id"] = s.id;
    out["name"] = s.name;
    out["x"] = s.x;
    out["y"] = s.y;
    out["width"] = s.width;
    out["height"] = s.height;
    out["scale"] = std::isfinite(s.scale) ? nlohmann::json(s.scale) : nlohmann::json(nullptr);
    out["primary"] = s.primary;
    return out;
}

}  // namespace halvane::screens

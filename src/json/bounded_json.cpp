/*
 * Refuses text nested too deep with one flat scan before the parser builds anything from it, so
 * callers get a value of bounded depth or nothing.
 */
#include "json/bounded_json.hpp"

namespace halvane::bounded_json {

bool nesting_within(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                // Without the test a stray closer would wrap the depth to its maximum and the next
                // opener would bring it back to zero, uncounted.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

std::optional<nlohmann::json> parse_bounded(std::string_view text, std::size_t limit) {
    if (!nesting_within(text, limit)) return std::nullopt;
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error comes back as a discarded value.
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace halvane::bounded_json

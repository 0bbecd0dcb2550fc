#include "offline/canonical_json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "json/bounded_json.hpp"
#include "offline/utf8.hpp"

namespace halvane::offline {
namespace {

using json = nlohmann::json;
__extension__ typedef unsigned __int128 wide_unsigned;

// Bytes that stand for themselves inside a written string: everything but
// control characters, the quote and the backslash. Bytes of multi-byte UTF-8
// sequences are among them; their validity is checked over the whole text.
constexpr std::array<bool, 256> plain_string_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 256; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

bool is_plain(char c) { return plain_string_bytes[static_cast<unsigned char>(c)]; }

// A control character that JSON lets be written with a letter of its own.
char short_escape(unsigned char c) {
    switch (c) {
        case '\b': return 'b';
        case '\f': return 'f';
        case '\n': return 'n';
        case '\r': return 'r';
        case '\t': return 't';
        case '"': return '"';
        case '\\': return '\\';
        default: return 0;
    }
}

// Whether any of eight bytes is a control character, a quote or a backslash
// (the usual test for a byte below a bound, and for a zero byte after XOR).
bool any_to_escape(std::uint64_t bytes) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto below_space = (bytes - ones * 0x20) & ~bytes;
    const auto quote = bytes ^ (ones * '"'), backslash = bytes ^ (ones * '\\');
    return ((below_space | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & highs) != 0;
}

void append_escaped(std::string& out, std::string_view text) {
    constexpr char hex[] = "0123456789abcdef";
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Long runs of plain text are skipped eight bytes at a time.
        while (i + 8 <= text.size()) {
            std::uint64_t bytes;
            std::memcpy(&bytes, text.data() + i, 8);
            if (any_to_escape(bytes)) break;
            i += 8;
        }
        if (i >= text.size()) break;
        if (is_plain(text[i])) continue;
        out.append(text.data() + run, i - run);
        const auto c = static_cast<unsigned char>(text[i]);
        if (const char letter = short_escape(c)) {
            out.push_back('\\');
            out.push_back(letter);
        } else {
            out.append("\\u00");
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out.append(digits, end);
}

// False for what this writer leaves to nlohmann::json::dump: binary values
// and discarded ones, which no offline file holds.
bool append_value(std::string& out, const json& value) {
    switch (value.type()) {
        case json::value_t::null: out.append("null"); return true;
        case json::value_t::boolean: out.append(value.get<bool>() ? "true" : "false"); return true;
        case json::value_t::number_integer: append_integer(out, value.get<std::int64_t>()); return true;
        case json::value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return true;
        case json::value_t::number_float: {
            const double number = value.get<double>();
            if (!std::isfinite(number)) {
                out.append("null");
                return true;
            }
            // The shortest text that reads back as the same double, made by
            // the same routine as dump() uses, so that the bytes agree.
            char digits[64];
            out.append(digits, nlohmann::detail::to_chars(std::begin(digits), std::end(digits), number));
            return true;
        }
        case json::value_t::string:
            out.push_back('"');
            append_escaped(out, value.get_ref<const std::string&>());
            out.push_back('"');
            return true;
        case json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const json& element : value.get_ref<const json::array_t&>()) {
                if (!first) out.push_back(',');
                first = false;
                if (!append_value(out, element)) return false;
            }
            out.push_back(']');
            return true;
        }
        case json::value_t::object: {
            out.push_back('{');
            bool first = true;
            // A std::map: the keys come in ascending byte order.
            for (const auto& [key, element] : value.get_ref<const json::object_t&>()) {
                if (!first) out.push_back(',');
                first = false;
                out.push_back('"');
                append_escaped(out, key);
                out.append("\":");
                if (!append_value(out, element)) return false;
            }
            out.push_back('}');
            return true;
        }
        case json::value_t::binary:
        case json::value_t::discarded: return false;
    }
    return false;
}

// Walks bytes that must be exactly what append_value writes: no white space,
// keys strictly ascending (so none twice), the same escapes, integers in
// their shortest form within 64 bits. Floating-point numbers and keys with
// escapes are not proven, only because proving them is not worth the code.
class canonical_prover {
public:
    explicit canonical_prover(std::string_view bytes) : m_at(bytes.data()), m_end(bytes.data() + bytes.size()) {}

    std::optional<canonical_array> top_level_array() {
        canonical_array found;
        if (!at('[') || !array(1, &found) || m_at != m_end) return std::nullopt;
        return found;
    }

private:
    bool at(char c) const { return m_at < m_end && *m_at == c; }

    // Every container counts towards the depth as the strict reader counts it:
    // the top-level one is at depth 1.
    bool value(std::size_t depth) {
        if (m_at >= m_end) return false;
        switch (*m_at) {
            case '{': return object(depth + 1, nullptr);
            case '[': return array(depth + 1, nullptr);
            case '"': {
                std::string_view body;
                return string(body);
            }
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return integer();
        }
    }

    bool array(std::size_t depth, canonical_array* top) {
        if (depth > bounded_json::max_nesting) return false;
        ++m_at;
        if (at(']')) {
            ++m_at;
            return true;
        }
        for (;;) {
            if (top != nullptr) {
                ++top->elements;
                if (at('{')) {
                    std::optional<std::string_view> id;
                    if (!object(depth + 1, &id)) return false;
                    if (id) top->string_ids.push_back(*id);
                } else if (!value(depth)) {
                    return false;
                }
            } else if (!value(depth)) {
                return false;
            }
            if (at(',')) {
                ++m_at;
            } else if (at(']')) {
                ++m_at;
                return true;
            } else {
                return false;
            }
        }
    }

    // `id`, when given, receives the body of a string `id` member.
    bool object(std::size_t depth, std::optional<std::string_view>* id) {
        if (depth > bounded_json::max_nesting) return false;
        ++m_at;
        if (at('}')) {
            ++m_at;
            return true;
        }
        std::string_view previous;
        bool first = true;
        for (;;) {
            std::string_view key;
            if (!at('"') || !string(key)) return false;
            if (key.find('\\') != std::string_view::npos) return false;
            if (!first && !(previous < key)) return false;
            first = false;
            previous = key;
            if (!at(':')) return false;
            ++m_at;
            if (id != nullptr && key == "id" && at('"')) {
                std::string_view body;
                if (!string(body)) return false;
                *id = body;
            } else if (!value(depth)) {
                return false;
            }
            if (at(',')) {
                ++m_at;
            } else if (at('}')) {
                ++m_at;
                return true;
            } else {
                return false;
            }
        }
    }

    bool string(std::string_view& body) {
        const char* start = ++m_at;
        for (;;) {
            while (m_at < m_end && is_plain(*m_at)) ++m_at;
            if (m_at >= m_end) return false;
            if (*m_at == '"') {
                body = std::string_view(start, static_cast<std::size_t>(m_at - start));
                ++m_at;
                return true;
            }
            if (*m_at != '\\' || !escape()) return false;
        }
    }

    // Only the escapes append_escaped writes.
    bool escape() {
        if (m_end - m_at < 2) return false;
        const char letter = m_at[1];
        if (letter == '"' || letter == '\\' || letter == 'b' || letter == 'f' || letter == 'n' || letter == 'r' ||
            letter == 't') {
            m_at += 2;
            return true;
        }
        if (letter != 'u' || m_end - m_at < 6 || m_at[2] != '0' || m_at[3] != '0') return false;
        const char high = m_at[4], low = m_at[5];
        if (high != '0' && high != '1') return false;
        int low_value;
        if (low >= '0' && low <= '9')
            low_value = low - '0';
        else if (low >= 'a' && low <= 'f')
            low_value = low - 'a' + 10;
        else
            return false;
        if (short_escape(static_cast<unsigned char>((high - '0') * 16 + low_value)) != 0) return false;
        m_at += 6;
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    bool integer() {
        const bool negative = at('-');
        if (negative) ++m_at;
        const char* digits = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9') ++m_at;
        const auto count = static_cast<std::size_t>(m_at - digits);
        if (count == 0 || count > 20) return false;
        // A leading zero, and minus zero, are written otherwise.
        if (digits[0] == '0' && (count > 1 || negative)) return false;
        if (at('.') || at('e') || at('E')) return false;
        wide_unsigned number = 0;
        for (const char* digit = digits; digit < m_at; ++digit)
            number = number * 10 + static_cast<unsigned>(*digit - '0');
        if (negative) return number <= static_cast<wide_unsigned>(std::numeric_limits<std::int64_t>::max()) + 1;
        return number <= std::numeric_limits<std::uint64_t>::max();
    }

    const char* m_at;
    const char* m_end;
};

}  // namespace

std::string serialise_json(const json& value) {
    std::string out;
    // Strings are copied unchecked above; the whole text is valid UTF-8
    // exactly when every string in it is, since an ASCII quote closes each.
    if (!append_value(out, value) || !valid_utf8(out)) return value.dump();
    return out;
}

std::optional<canonical_array> prove_canonical_array(std::string_view bytes) {
    if (!valid_utf8(bytes)) return std::nullopt;
    return canonical_prover(bytes).top_level_array();
}

std::string escaped_string_body(std::string_view text) {
    std::string out;
    append_escaped(out, text);
    return out;
}

}  // namespace halvane::offline

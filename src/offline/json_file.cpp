#include "offline/json_file.hpp"

#include "json/bounded_json.hpp"

namespace halvane::offline {
namespace {

// Bytes that the parser would misread: it skips a UTF-8 byte order mark
// silently, and it stops at a NUL byte as if the input ended there, which
// would let a file with a zero-filled tail, as a crash can leave one, pass for
// a whole document. The files are plain JSON, and no JSON text holds a NUL.
bool has_foreign_bytes(std::string_view bytes) {
    return bytes.starts_with("\xEF\xBB\xBF") || bytes.find('\0') != std::string_view::npos;
}

bool is_refused_unread(std::string_view bytes) {
    return has_foreign_bytes(bytes) || !bounded_json::nesting_within(bytes, max_document_depth);
}

class outline_builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    outline_builder(document_outline& outline, std::string_view wanted_key)
        : m_outline(outline), m_wanted_key(wanted_key) {}

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(value); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(value); }
    bool string(string_t& value) override { return scalar(value); }
    bool binary(binary_t&) override { return false; }
    bool key(string_t& name) override {
        m_at_wanted_key = m_depth == 1 && !m_wanted_key.empty() && name == m_wanted_key;
        return true;
    }
    bool start_object(std::size_t) override { return open(nlohmann::json::value_t::object); }
    bool start_array(std::size_t) override { return open(nlohmann::json::value_t::array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Called for every value before it is taken in: counts the elements of a
    // top-level array and notes what the wanted key holds.
    void arrive(bool structured) {
        if (m_depth == 1 && m_outline.root_type == nlohmann::json::value_t::array) {
            ++m_outline.array_elements;
        }
        if (m_depth == 1 && m_at_wanted_key) {
            m_outline.wanted_is_structured = structured;
            if (structured) m_outline.wanted_scalar.reset();
        }
    }
    template <class Value>
    bool scalar(Value&& value) {
        if (m_depth == 0) m_outline.root_type = nlohmann::json(value).type();
        arrive(false);
        if (m_depth == 1 && m_at_wanted_key) m_outline.wanted_scalar = nlohmann::json(std::forward<Value>(value));
        m_at_wanted_key = false;
        return true;
    }
    bool open(nlohmann::json::value_t type) {
        if (m_depth >= max_document_depth) return false;
        if (m_depth == 0) m_outline.root_type = type;
        arrive(true);
        m_at_wanted_key = false;
        ++m_depth;
        return true;
    }
    bool close() {
        --m_depth;
        return true;
    }

    document_outline& m_outline;
    std::string_view m_wanted_key;
    std::size_t m_depth = 0;
    bool m_at_wanted_key = false;
};

}  // namespace

nlohmann::json field_or_null(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nlohmann::json(nullptr) : *found;
}

std::optional<document_outline> outline_json_document(std::string_view bytes,
                                                      std::string_view wanted_key) {
    if (is_refused_unread(bytes)) return std::nullopt;
    document_outline outline;
    outline_builder builder(outline, wanted_key);
    if (!nlohmann::json::sax_parse(bytes, &builder)) return std::nullopt;
    return outline;
}

std::optional<nlohmann::json> parse_json_document(std::string_view bytes) {
    if (is_refused_unread(bytes)) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string serialise_json(const nlohmann::json& value) {
    // nlohmann::json keeps object keys in a std::map, so dump() already gives
    // them in ascending byte order; no indent means no spaces or line breaks.
    return value.dump();
}

}  // namespace halvane::offline

#include "offline/json_file.hpp"

#include <cstdint>
#include <new>

#include <simdjson.h>

#include "json/bounded_json.hpp"
#include "offline/utf8.hpp"

namespace halvane::offline {
namespace {

static_assert(read_padding >= simdjson::SIMDJSON_PADDING);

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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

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

// One parser per thread, kept so that its buffers, sized for the largest
// document read so far, need not be allocated and faulted in again for each
// command.
simdjson::dom::parser& reusable_parser() {
    thread_local simdjson::dom::parser parser = [] {
        simdjson::dom::parser made;
        // A document nested deeper than the strict reader allows is refused
        // here too; one holding a scalar right at the limit is refused as well
        // and left to the full reader.
        if (made.allocate(4096, max_document_depth) != simdjson::SUCCESS) throw std::bad_alloc();
        return made;
    }();
    return parser;
}

// A scalar as nlohmann::json reads it: non-negative integers are unsigned.
// Nothing for a floating-point number, whose reading the full reader keeps.
std::optional<nlohmann::json> scalar_value(simdjson::dom::element element) {
    switch (element.type()) {
        case simdjson::dom::element_type::NULL_VALUE: return nlohmann::json(nullptr);
        case simdjson::dom::element_type::BOOL: return nlohmann::json(element.get_bool().value_unsafe());
        case simdjson::dom::element_type::STRING:
            return nlohmann::json(std::string(element.get_string().value_unsafe()));
        case simdjson::dom::element_type::UINT64: return nlohmann::json(element.get_uint64().value_unsafe());
        case simdjson::dom::element_type::INT64: {
            const std::int64_t value = element.get_int64().value_unsafe();
            if (value >= 0) return nlohmann::json(static_cast<std::uint64_t>(value));
            return nlohmann::json(value);
        }
        default: return std::nullopt;
    }
}

nlohmann::json::value_t type_of(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
        case element_type::ARRAY: return nlohmann::json::value_t::array;
        case element_type::OBJECT: return nlohmann::json::value_t::object;
        case element_type::DOUBLE: return nlohmann::json::value_t::number_float;
        case element_type::BOOL: return nlohmann::json::value_t::boolean;
        case element_type::STRING: return nlohmann::json::value_t::string;
        case element_type::NULL_VALUE: return nlohmann::json::value_t::null;
        case element_type::UINT64: return nlohmann::json::value_t::number_unsigned;
        case element_type::INT64:
            return element.get_int64().value_unsafe() < 0 ? nlohmann::json::value_t::number_integer
                                                          : nlohmann::json::value_t::number_unsigned;
    }
    return nlohmann::json::value_t::discarded;
}

// The outline by a validating parser many times faster than the full one.
// Whatever it takes, the full reader takes too; what it refuses, or cannot
// describe exactly, gives nothing and goes to the full reader.
std::optional<document_outline> quick_outline(std::string_view bytes, std::string_view wanted_key, bool padded) {
    simdjson::dom::element root;
    if (reusable_parser().parse(bytes.data(), bytes.size(), /*realloc_if_needed=*/!padded).get(root) !=
        simdjson::SUCCESS) {
        return std::nullopt;
    }
    // The quick reader reads -0 as the integer 0, the full one as a negative
    // integer; a document that is one number is never an offline file, so
    // the full reader names its type.
    if (root.is_number()) return std::nullopt;
    document_outline outline;
    outline.root_type = type_of(root);
    if (outline.root_type == nlohmann::json::value_t::array) {
        simdjson::dom::array elements;
        if (root.get_array().get(elements) != simdjson::SUCCESS) return std::nullopt;
        outline.array_elements = elements.size();
        // The size saturates for very long arrays; count those one by one.
        if (outline.array_elements >= 0xFFFFFF) {
            outline.array_elements = 0;
            for ([[maybe_unused]] simdjson::dom::element element : elements) ++outline.array_elements;
        }
    }
    if (outline.root_type == nlohmann::json::value_t::object && !wanted_key.empty()) {
        // The last of duplicate keys counts, as in the full reader.
        simdjson::dom::object fields;
        if (root.get_object().get(fields) != simdjson::SUCCESS) return std::nullopt;
        std::optional<simdjson::dom::element> wanted;
        for (const simdjson::dom::key_value_pair field : fields) {
            if (field.key == wanted_key) wanted = field.value;
        }
        if (wanted) {
            const nlohmann::json::value_t type = type_of(*wanted);
            if (type == nlohmann::json::value_t::array || type == nlohmann::json::value_t::object) {
                outline.wanted_is_structured = true;
            } else {
                outline.wanted_scalar = scalar_value(*wanted);
                if (!outline.wanted_scalar) return std::nullopt;
            }
        }
    }
    return outline;
}

}  // namespace

bool valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

nlohmann::json field_or_null(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(key);
    return found == value.end() ? nlohmann::json(nullptr) : *found;
}

std::optional<document_outline> outline_json_document(std::string_view bytes, std::string_view wanted_key,
                                                      bool padded) {
    if (has_foreign_bytes(bytes)) return std::nullopt;
    if (std::optional<document_outline> outline = quick_outline(bytes, wanted_key, padded)) return outline;
    // The quick reader refuses some documents that are JSON all the same
    // (integers beyond 64 bits, nesting right at the limit) and leaves a few
    // values to the full one; the full reader has the last word on those.
    if (!bounded_json::nesting_within(bytes, max_document_depth)) return std::nullopt;
    document_outline outline;
    outline_builder builder(outline, wanted_key);
    if (!nlohmann::json::sax_parse(bytes, &builder)) return std::nullopt;
    return outline;
}

std::optional<document_outline> outline_json_text(const std::string& text, std::string_view wanted_key) {
    return outline_json_document(text, wanted_key, text.capacity() - text.size() >= read_padding);
}

std::optional<nlohmann::json> parse_json_document(std::string_view bytes) {
    if (is_refused_unread(bytes)) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace halvane::offline

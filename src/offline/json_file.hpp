// Reading and writing whole JSON files: strict parsing where anything doubtful
// counts as absent, and crash-safe replacement of a file by a new document.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/bounded_json.hpp"
#include "offline/canonical_json.hpp"

namespace halvane::offline {

// The deepest nesting of arrays and objects that a document may have. The
// files hold what pages sent through the bridge, which are far shallower;
// anything deeper is no file of the program's, and writing it out again or
// comparing it would recurse deep enough to overflow the stack.
inline constexpr std::size_t max_document_depth = bounded_json::max_nesting;

// One JSON document with nothing but white space around it, or nothing at all.
// Text that is not UTF-8, not JSON, followed by more data, led by a byte
// order mark or nested deeper than max_document_depth is not a document.
std::optional<nlohmann::json> parse_json_document(std::string_view bytes);

// A field of an object, or null when the value is no object or lacks it.
nlohmann::json field_or_null(const nlohmann::json& value, std::string_view key);

// What a walk over a document tells about its top level without building it.
struct document_outline {
    nlohmann::json::value_t root_type = nlohmann::json::value_t::null;
    // Elements of a top-level array (0 for any other document).
    std::size_t array_elements = 0;
    // The value of the wanted key of a top-level object: set when that value
    // is a scalar; `wanted_is_structured` when it is an object or array, which
    // the walk does not copy. The last of duplicate keys counts.
    std::optional<nlohmann::json> wanted_scalar;
    bool wanted_is_structured = false;
};

// Spare bytes that a reader of files keeps readable after the text, so that
// outline_json_document need not copy a large file before reading it.
inline constexpr std::size_t read_padding = 64;

// Walks one document as strictly as parse_json_document reads it, but keeps
// nothing of it: far cheaper for a large file of which one fact is wanted.
// `padded`: read_padding bytes after `bytes` may be read (their content
// does not matter).
std::optional<document_outline> outline_json_document(std::string_view bytes, std::string_view wanted_key = {},
                                                      bool padded = false);

// outline_json_document for text read into a string, padded when its spare
// capacity allows.
std::optional<document_outline> outline_json_text(const std::string& text, std::string_view wanted_key = {});

}  // namespace halvane::offline

// The one form in which the program writes JSON, and a proof that given bytes
// are already in it. Every offline file is written as compact JSON with
// object keys in ascending byte order; bytes that are provably in that form
// can be extended in place instead of being parsed and written out again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvane::offline {

// Compact JSON: no spaces or line breaks, object keys in ascending byte
// order, strings in UTF-8 with only the escapes JSON requires. Byte for byte
// what nlohmann::json::dump() gives, including its exception for a string
// that is not UTF-8, but several times faster on large documents.
std::string serialise_json(const nlohmann::json& value);

// What a proof of canonical form found in a top-level array.
struct canonical_array {
    std::size_t elements = 0;
    // For each element that is an object with a string `id`, the text of that
    // string between its quotes, escapes as written.
    std::vector<std::string_view> string_ids;
};

// Set only when `bytes` are exactly what serialise_json writes for the
// document they hold, that document is a top-level array, and the strict
// reader of the offline files takes them. Nothing means "not proven", never
// "not JSON": the caller then reads the bytes the full way.
std::optional<canonical_array> prove_canonical_array(std::string_view bytes);

// The text serialise_json writes between the quotes of a string.
std::string escaped_string_body(std::string_view text);

}  // namespace halvane::offline

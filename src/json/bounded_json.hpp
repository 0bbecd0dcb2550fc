// JSON from outside the program (pages, stored files, the service) is read
// with a bound on its nesting. The parser itself copes with any depth, but
// copying, comparing or printing such a value recurses once per level, so a
// value nested a hundred thousand levels deep would exhaust the stack later.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace halvane::bounded_json {

// Far deeper than any document the program reads or writes.
inline constexpr std::size_t max_nesting = 512;

// True when no array or object in `text` lies more than `limit` levels deep.
// Brackets inside strings do not count. Text that is not JSON may pass; the
// parser refuses it afterwards.
bool nesting_within(std::string_view text, std::size_t limit = max_nesting);

// One JSON value with nothing but white space around it, nested no deeper
// than `limit`; nothing for anything else.
std::optional<nlohmann::json> parse_bounded(std::string_view text, std::size_t limit = max_nesting);

}  // namespace halvane::bounded_json

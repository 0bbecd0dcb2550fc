// UTC date-time texts of the form YYYY-MM-DDTHH:MM:SSZ and the seconds since
// 1970-01-01T00:00:00Z that they stand for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::offline {

// Reads a UTC date-time leniently: white space around it, trailing "Z"s,
// fractional seconds and a "+hh:mm" offset are dropped unread, leading zeros
// and the seconds are optional, and a day past the end of its month counts on
// into the next month. A date whose seconds do not fit in a signed 64-bit
// integer is rejected.
std::optional<std::int64_t> read_timestamp(std::string_view text);

// Writes seconds since 1970 as YYYY-MM-DDTHH:MM:SSZ in the proleptic Gregorian
// calendar; the year has at least four digits.
std::string write_timestamp(std::int64_t seconds);

}  // namespace halvane::offline

#include "offline/timestamp.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

namespace halvane::offline {
namespace {

// Wide enough for every intermediate of the day count of any 64-bit year, so
// that a range check at the end replaces checks after every step.
__extension__ typedef __int128 wide_int;

// The Unicode White_Space characters, encoded in UTF-8.
constexpr std::array<std::string_view, 25> unicode_spaces = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::string_view trim_unicode_space(std::string_view text) {
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::string_view space : unicode_spaces) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                trimmed = true;
            }
            if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                trimmed = true;
            }
        }
    }
    return text;
}

// An optional "+" or "-" followed by one or more ASCII digits and nothing else,
// within the signed 64-bit range.
std::optional<std::int64_t> parse_integer(std::string_view piece) {
    std::string_view digits = piece;
    if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes a "-" but not a "+".
    if (piece.starts_with('+')) piece.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

// The first `count` pieces of `text` split at `separator`; fewer when the text
// has fewer. Pieces after them are not looked at.
template <std::size_t count>
std::size_t split_first(std::string_view text, char separator, std::array<std::string_view, count>& pieces) {
    std::size_t found = 0;
    while (found < count) {
        const std::size_t at = text.find(separator);
        pieces[found++] = text.substr(0, at);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return found;
}

bool within(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

wide_int floor_div(wide_int a, wide_int b) {
    const wide_int quotient = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar
// (Howard Hinnant's days_from_civil).
wide_int days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    const wide_int y = static_cast<wide_int>(year) - (month <= 2 ? 1 : 0);
    const wide_int era = floor_div(y, 400);
    const wide_int yoe = y - 400 * era;
    const wide_int mp = (month + 9) % 12;
    const wide_int doy = (153 * mp + 2) / 5 + day - 1;
    const wide_int doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
    return 146097 * era + doe - 719468;
}

}  // namespace

std::optional<std::int64_t> read_timestamp(std::string_view text) {
    text = trim_unicode_space(text);
    while (text.ends_with('Z')) text.remove_suffix(1);

    const std::size_t t = text.find('T');
    if (t == std::string_view::npos) return std::nullopt;
    const std::string_view date_part = text.substr(0, t);
    std::string_view time_part = text.substr(t + 1);

    std::array<std::string_view, 3> date{};
    if (split_first(date_part, '-', date) < 3) return std::nullopt;
    const auto year = parse_integer(date[0]);
    const auto month = parse_integer(date[1]);
    const auto day = parse_integer(date[2]);
    if (!year || !month || !day) return std::nullopt;

    time_part = time_part.substr(0, time_part.find_first_of(".+"));
    std::array<std::string_view, 3> time{};
    const std::size_t time_pieces = split_first(time_part, ':', time);
    if (time_pieces < 2) return std::nullopt;
    const auto hour = parse_integer(time[0]);
    const auto minute = parse_integer(time[1]);
    const auto second = time_pieces == 3 ? parse_integer(time[2]) : std::optional<std::int64_t>(0);
    if (!hour || !minute || !second) return std::nullopt;

    if (!within(*month, 1, 12) || !within(*day, 1, 31) || !within(*hour, 0, 23) || !within(*minute, 0, 59) ||
        !within(*second, 0, 60)) {
        return std::nullopt;
    }

    // Years far beyond any real date would overflow 64 bits; such texts are
    // rejected instead of wrapping round to some unrelated time.
    const wide_int seconds = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
    if (seconds < std::numeric_limits<std::int64_t>::min() || seconds > std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds);
}

std::string write_timestamp(std::int64_t seconds) {
    // Split into whole days and the second of the day without ever forming
    // 86400 × days, which overflows for the most negative inputs.
    std::int64_t days = seconds / 86400;
    std::int64_t of_day = seconds % 86400;
    if (of_day < 0) {
        of_day += 86400;
        days -= 1;
    }

    // Howard Hinnant's civil_from_days.
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    char text[64];
    std::snprintf(text, sizeof text, "%s%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", year < 0 ? "-" : "",
                  static_cast<long long>(year < 0 ? -year : year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(of_day / 3600),
                  static_cast<long long>(of_day % 3600 / 60), static_cast<long long>(of_day % 60));
    return text;
}

}  // namespace halvane::offline

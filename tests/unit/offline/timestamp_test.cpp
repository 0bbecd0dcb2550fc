/*
 * Checks that calendar texts turn into seconds since 1970 and back. Two tables feed one
 * parameterised reader test, one holding texts with the seconds they stand for and one holding
 * texts that must yield no value. A third table pins the exact text written for chosen times,
 * including both ends of the 64-bit range. The last test joins the two directions by writing a
 * spread of times and reading each text back.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "offline/timestamp.hpp"

namespace halvane::offline {
namespace {

// An empty seconds means the text must be rejected. Keeping that apart from a number matters
// because 0 and -1 are both valid results, for the epoch and for the second before it.
struct reader_case {
    const char* name;
    std::string text;
    std::optional<std::int64_t> seconds;
};

// GoogleTest prints a parameter through this operator, found because it sits in the same namespace
// as the type. Failures then show the case name instead of a dump of the object's bytes.
std::ostream& operator<<(std::ostream& out, const reader_case& c) { return out << c.name; }

// 60 years with 15 leap days make 21915 days, and 21915 * 86400 = 1893456000.
constexpr std::int64_t new_year_2030 = 1893456000;
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

class offline_timestamp_reader : public ::testing::TestWithParam<reader_case> {};

// Both sides are compared as optionals, so a rejected text equals only an empty expectation, and a
// wrong zero for a bad text still fails.
TEST_P(offline_timestamp_reader, reads_or_rejects) {
    EXPECT_EQ(read_timestamp(GetParam().text), GetParam().seconds) << GetParam().text;
}

// Most cases are variants of one instant, which shows what the reader leaves out: with +02:00 the
// result stays at midnight and is not moved to 22:00. Fields are range-checked one by one, so
// February 31 passes and counts on into March: 2030 has 28 days in February, and 31 - 28 gives
// March 3. For 2030-1-5T7:3:9 the sum is 4 * 86400 + 7 * 3600 + 3 * 60 + 9 = 370989 seconds after
// new year.
INSTANTIATE_TEST_SUITE_P(
    accepted, offline_timestamp_reader,
    ::testing::Values(
        reader_case{"plain", "2030-01-01T00:00:00Z", new_year_2030},
        reader_case{"fraction_dropped", "2030-01-01T00:00:00.123Z", new_year_2030},
        reader_case{"positive_offset_dropped", "2030-01-01T00:00:00+02:00", new_year_2030},
        reader_case{"no_seconds", "2030-01-01T00:00Z", new_year_2030},
        reader_case{"no_zone_letter", "2030-01-01T00:00:00", new_year_2030},
        reader_case{"ascii_space_around", " \t2030-01-01T00:00:00Z\n ", new_year_2030},
        reader_case{"unicode_space_around", "\u3000\u00A02030-01-01T00:00:00Z\u2028\u0085", new_year_2030},
        reader_case{"several_trailing_z", "2030-01-01T00:00:00ZZZ", new_year_2030},
        reader_case{"leading_zeros_optional", "2030-1-5T7:3:9Z", 1893826989},
        reader_case{"leap_second", "2030-01-01T23:59:60Z", new_year_2030 + 86400},
        reader_case{"last_second_of_day", "2030-01-01T23:59:59Z", new_year_2030 + 86399},
        reader_case{"day_runs_into_next_month", "2030-02-31T00:00:00Z", *read_timestamp("2030-03-03T00:00:00Z")},
        reader_case{"leap_day", "2024-02-29T12:00:00Z", 1709208000},
        reader_case{"explicit_plus_signs", "+2030-+01-+01T00:00:00Z", new_year_2030},
        reader_case{"extra_date_pieces_unread", "2030-01-01-99T00:00:00Z", new_year_2030},
        reader_case{"extra_time_pieces_unread", "2030-01-01T00:00:00:99Z", new_year_2030},
        reader_case{"epoch", "1970-01-01T00:00:00Z", 0}, reader_case{"before_epoch", "1969-12-31T23:59:59Z", -1},
        reader_case{"year_zero", "0000-03-01T00:00:00Z", -62162035200},
        reader_case{"largest_time", "292277026596-12-04T15:30:07Z", int64_max}),
    [](const auto& info) { return std::string(info.param.name); });

// The range cases sit just outside what the accepted table allows: second 61 fails while 60
// passes, and 15:30:08 fails while 15:30:07 is the largest time. The year 9223372036854775808 is
// one more than a signed 64-bit number can hold, while 9223372036854775807 fits as a number and
// must fail later, when it is turned into seconds.
INSTANTIATE_TEST_SUITE_P(
    rejected, offline_timestamp_reader,
    ::testing::Values(reader_case{"negative_offset", "2030-01-01T00:00:00-05:00", std::nullopt},
                      reader_case{"space_instead_of_t", "2030-01-01 00:00:00", std::nullopt},
                      reader_case{"lower_case", "2030-01-01t00:00:00z", std::nullopt},
                      reader_case{"month_13", "2030-13-01T00:00:00Z", std::nullopt},
                      reader_case{"month_0", "2030-00-01T00:00:00Z", std::nullopt},
                      reader_case{"day_32", "2030-01-32T00:00:00Z", std::nullopt},
                      reader_case{"day_0", "2030-01-00T00:00:00Z", std::nullopt},
                      reader_case{"hour_24", "2030-01-01T24:00:00Z", std::nullopt},
                      reader_case{"minute_60", "2030-01-01T00:60:00Z", std::nullopt},
                      reader_case{"second_61", "2030-01-01T00:00:61Z", std::nullopt},
                      reader_case{"empty", "", std::nullopt}, reader_case{"date_only", "2030-01-01", std::nullopt},
                      reader_case{"hour_only", "2030-01-01T00Z", std::nullopt},
                      reader_case{"two_date_pieces", "2030-01T00:00:00Z", std::nullopt},
                      reader_case{"empty_piece", "2030--01T00:00:00Z", std::nullopt},
                      reader_case{"sign_without_digits", "2030-+-01T00:00:00Z", std::nullopt},
                      reader_case{"letters_in_piece", "2030-0x1-01T00:00:00Z", std::nullopt},
                      reader_case{"negative_year_splits", "-0001-01-01T00:00:00Z", std::nullopt},
                      reader_case{"space_before_zone", "2030-01-01T00:00:00 Z", std::nullopt},
                      reader_case{"year_beyond_64_bits", "9223372036854775808-01-01T00:00:00Z", std::nullopt},
                      // The day count of these years overflows 64-bit seconds; read with
                      // wrapping arithmetic they would come out as unrelated times.
                      reader_case{"one_second_past_largest", "292277026596-12-04T15:30:08Z", std::nullopt},
                      reader_case{"year_after_largest", "292277026597-01-01T00:00:00Z", std::nullopt},
                      reader_case{"largest_year", "9223372036854775807-12-31T23:59:59Z", std::nullopt},
                      reader_case{"year_whose_day_count_overflows", "100000000000000000-01-01T00:00:00Z",
                                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the reader's cases, seconds is not optional here: both the smallest and the largest
// 64-bit values have an expected text.
struct writer_case {
    const char* name;
    std::int64_t seconds;
    const char* text;
};

class offline_timestamp_writer : public ::testing::TestWithParam<writer_case> {};

TEST_P(offline_timestamp_writer, writes) { EXPECT_EQ(write_timestamp(GetParam().seconds), GetParam().text); }

// Times before 1970 must round down to the earlier day: -1 is 23:59:59 on December 31, not a
// negative time on January 1. The smallest value gives a year with a leading minus, a form the
// reader's rejected table refuses, so writing and reading are not inverses over the whole range.
INSTANTIATE_TEST_SUITE_P(cases, offline_timestamp_writer,
                         ::testing::Values(writer_case{"epoch", 0, "1970-01-01T00:00:00Z"},
                                           writer_case{"leap_day", 1709208000, "2024-02-29T12:00:00Z"},
                                           writer_case{"one_before_epoch", -1, "1969-12-31T23:59:59Z"},
                                           writer_case{"new_year_2030", new_year_2030, "2030-01-01T00:00:00Z"},
                                           writer_case{"year_below_1000", -30610224000, "1000-01-01T00:00:00Z"},
                                           writer_case{"largest", int64_max, "292277026596-12-04T15:30:07Z"},
                                           writer_case{"smallest", std::numeric_limits<std::int64_t>::min(),
                                                       "-292277022657-01-27T08:29:52Z"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(offline_timestamp_round_trip, writer_output_reads_back_for_a_spread_of_times) {
    // The step is 114 days, 7 hours, 29 minutes and 3 seconds, so date and time of day both change
    // from one value to the next. It gives 406 times, from 1970 into 2096, none of them negative.
    for (std::int64_t t = 0; t < 4'000'000'000; t += 9'876'543) {
        EXPECT_EQ(read_timestamp(write_timestamp(t)), t) << write_timestamp(t);
    }
}

}  // namespace
}  // namespace halvane::offline

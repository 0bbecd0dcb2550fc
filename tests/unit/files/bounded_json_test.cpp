/*
 * Pins the nesting limit of 512 levels, first on the bracket scan nesting_within alone and then on
 * parse_bounded, which also has to refuse malformed text.
 */
#include "json/bounded_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace halvane::bounded_json {
namespace {

std::string nested(std::size_t levels, char open = '[', char close = ']') {
    return std::string(levels, open) + std::string(levels, close);
}

struct nesting_case {
    const char* name;
    std::string text;
    bool within;
};

TEST(bounded_json, nesting_is_counted_outside_strings_only) {
    // Arrays and objects share one count, so 300 of each make 600 and fail. After an escaped quote
    // the string is still open and its 1000 braces don't count; after an escaped backslash the
    // next quote closes it, so the 600 brackets that follow do.
    const nesting_case cases[] = {
        {"flat", R"({"a":1,"b":[1,2]})", true},
        {"at_the_limit", nested(512), true},
        {"one_past_the_limit", nested(513), false},
        {"objects_count_too", std::string(300, '[') + std::string(300, '{'), false},
        {"brackets_in_strings", "[\"" + std::string(1000, '[') + "\"]", true},
        {"escaped_quote_keeps_the_string_open", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
        {"escaped_backslash_ends_before_the_quote", "[\"\\\\\"" + std::string(600, '[') + "]", false},
        {"closing_brackets_alone", std::string(1000, ']'), true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(nesting_within(row.text), row.within);
    }
}

TEST(bounded_json, a_value_nested_a_hundred_thousand_levels_is_refused) {
    EXPECT_FALSE(parse_bounded(nested(100000)));
    EXPECT_FALSE(parse_bounded(nested(513)));
    const auto deepest = parse_bounded(nested(512));
    ASSERT_TRUE(deepest);
    EXPECT_TRUE(deepest->is_array());
    // Whitespace around the value is accepted, but a second value after it or empty text is not.
    EXPECT_EQ(parse_bounded(R"( {"a": [1, "x"]} )"), nlohmann::json({{"a", {1, "x"}}}));
    EXPECT_FALSE(parse_bounded("{} {}"));
    EXPECT_FALSE(parse_bounded(""));
}

}  // namespace
}  // namespace halvane::bounded_json

// Which versions the updater takes for newer.
#include "update/version.hpp"

#include <gtest/gtest.h>

namespace halvane::update {
namespace {

// One row of the precedence table: lower must rank strictly below higher, so equal versions don't
// belong here.
struct ordered {
    const char* lower;
    const char* higher;
};

TEST(version_test, orders_by_semantic_version_precedence) {
    // Numeric parts compare as numbers, not text: 1.9.0 is below 1.10.0 and beta.2 below beta.11.
    // A pre-release ranks under its own release but above an earlier one, so 1.3.0 < 1.4.0-rc.1 <
    // 1.4.0.
    const ordered cases[] = {
        {"1.9.0", "1.10.0"},
        {"1.3.0", "1.3.1"},
        {"1.3.9", "2.0.0"},
        {"1.4.0-rc.1", "1.4.0"},
        {"1.4.0-alpha", "1.4.0-alpha.1"},
        {"1.4.0-alpha.1", "1.4.0-alpha.beta"},
        {"1.4.0-beta.2", "1.4.0-beta.11"},
        {"1.4.0-beta.11", "1.4.0-rc.1"},
        {"1.3.0", "1.4.0-rc.1"},
        {"1.4.0-9", "1.4.0-10"},
        {"0.0.1", "0.1.0"},
        {"9.9.9", "10.0.0"},
    };
    for (const auto& c : cases) {
        const auto a = parse_version(c.lower), b = parse_version(c.higher);
        // ASSERT leaves the test on a parse failure, before the empty result is dereferenced
        // below.
        ASSERT_TRUE(a && b) << c.lower << " / " << c.higher;
        EXPECT_LT(compare_versions(*a, *b), 0) << c.lower << " < " << c.higher;
        EXPECT_GT(compare_versions(*b, *a), 0) << c.higher << " > " << c.lower;
        // The candidate goes first and the version it is measured against second; swapping them
        // would accept downgrades.
        EXPECT_TRUE(is_newer(*b, *a));
        EXPECT_FALSE(is_newer(*a, *b)) << "a downgrade to " << c.lower;
    }
}

TEST(version_test, an_equal_version_is_no_update_and_build_metadata_does_not_count) {
    for (auto [x, y] : {std::pair{"1.3.0", "1.3.0"}, std::pair{"1.3.0+build.7", "1.3.0"},
                        std::pair{"1.4.0-rc.1+a", "1.4.0-rc.1+b"}}) {
        EXPECT_EQ(compare_versions(*parse_version(x), *parse_version(y)), 0) << x << " = " << y;
        EXPECT_FALSE(is_newer(*parse_version(x), *parse_version(y)));
    }
}

TEST(version_test, refuses_what_is_not_a_version) {
    // The last entry has twenty digits and exceeds even an unsigned 64-bit integer, so overflow
    // must be refused rather than wrapped.
    for (const char* text :
         {"", "1", "1.4", "1.4.0.1", "v1.4.0", "01.4.0", "1.04.0", "1.4.0-", "1.4.0-rc..1", "1.4.0-rc.01", "1.4.0+",
          "1.4.0-r c", "1.4.x", "-1.4.0", " 1.4.0", "1.4.0 ", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
    EXPECT_TRUE(parse_version("1.4.0-rc.1+exp.sha.5114f85"));
    // A lone 0 is a valid numeric identifier; only extra leading zeros, as in rc.01, are refused.
    EXPECT_TRUE(parse_version("1.4.0-0.3.7"));
}

}  // namespace
}  // namespace halvane::update

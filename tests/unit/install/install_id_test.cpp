/*
 * Checks which texts count as install identifiers, which digits come out of a known key and
 * inputs, and how the key moves on with use. The known-answer tests pass their own sip_key and a
 * callable giving clock and process id, so their results are repeatable. The later tests call
 * make_install_id() without arguments, which advances the key behind thread_identifier_key(), and
 * so can check only shape, difference and key movement.
 */
#include "install/install_id.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace halvane::install {
namespace {

bool is_lowercase_hex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

struct validity_case {
    const char* name;
    std::string text;
    bool valid;
};

// Several rejected rows are exactly 32 bytes long, so a length check alone would accept them. The
// NUL row passes its length explicitly, 16 + 1 + 15 = 32, because the string would otherwise end
// at the NUL; its literal is split so that \0 does not take in the following digits as an octal
// escape.
const validity_case validity_cases[] = {
    {"lowercase", "0123456789abcdef0123456789abcdef", true},
    {"uppercase", "0123456789ABCDEF0123456789ABCDEF", true},
    {"mixed_case", "0123456789aBcDeF0123456789AbCdEf", true},
    {"thirty_one_digits", "0123456789abcdef0123456789abcde", false},
    {"thirty_three_digits", "0123456789abcdef0123456789abcdef0", false},
    {"letter_after_f", "0123456789abcdeg0123456789abcdef", false},
    {"uppercase_letter_after_f", "0123456789ABCDEG0123456789ABCDEF", false},
    {"empty", "", false},
    {"space_inside", "0123456789abcdef 123456789abcdef", false},
    {"hex_prefix", "0x23456789abcdef0123456789abcdef", false},
    {"embedded_nul",
     std::string("0123456789abcdef\0"
                 "123456789abcdef",
                 32),
     false},
    // Two bytes of UTF-8 in place of two digits keep the byte count at 32.
    {"non_ascii", "0123456789abcdef0123456789abcd\xc3\xa9", false},
};

TEST(install_id, validity_rule) {
    for (const auto& row : validity_cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_valid_install_id(row.text), row.valid);
    }
}

// The expected identifiers below come from Rust's std::hash::SipHasher13
// (rustc 1.95, RUSTC_BOOTSTRAP=1), fed for round r the bytes
// r.to_le_bytes() (u64), clock_ns.to_le_bytes() (u128), pid.to_le_bytes()
// (u32) under the key (k0 + r, k1), each digest printed with {:016x}.
TEST(install_id, two_rounds_hash_round_clock_and_process_under_successive_keys) {
    sip_key key{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
    int reads = 0;
    const auto inputs = [&reads] {
        ++reads;
        return identifier_inputs{.clock_ns = 1'700'000'000'123'456'789ULL, .process_id = 4242};
    };

    // The first 16 digits are round 0 under k0, the last 16 round 1 under k0 + 1, so k0 ends two
    // higher.
    EXPECT_EQ(make_install_id(key, inputs), "418b25066f5b75a2bf200b3968f5a1f1");
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(key.k0, 0x0123456789abcdefULL + 2);
    EXPECT_EQ(key.k1, 0xfedcba9876543210ULL);
}

TEST(install_id, key_counter_wraps_around) {
    // Round 0 uses the largest k0, round 1 uses 0, and the key is left at 1.
    sip_key key{std::numeric_limits<std::uint64_t>::max(), 7};
    const auto inputs = [] { return identifier_inputs{.clock_ns = 0, .process_id = 1}; };

    EXPECT_EQ(make_install_id(key, inputs), "be9c7b06a18603e9690ffa148bd43b56");
    EXPECT_EQ(key.k0, 1U);
}

TEST(install_id, made_identifiers_are_32_lowercase_hex_digits) {
    const auto id = make_install_id();
    EXPECT_EQ(id.size(), install_id_length);
    EXPECT_TRUE(is_lowercase_hex(id)) << id;
    EXPECT_TRUE(is_valid_install_id(id));
}

TEST(install_id, two_made_in_the_same_process_differ) { EXPECT_NE(make_install_id(), make_install_id()); }

TEST(install_id, thread_key_is_drawn_once_and_advances_two_per_identifier) {
    sip_key& key = thread_identifier_key();
    // A copy, because the reference would follow the key as it advances.
    const sip_key before = key;
    make_install_id();
    EXPECT_EQ(&thread_identifier_key(), &key);
    EXPECT_EQ(key.k0, before.k0 + 2);
    EXPECT_EQ(key.k1, before.k1);
}

TEST(install_id, threads_draw_keys_of_their_own) {
    constexpr int thread_count = 4;
    std::vector<sip_key> keys(thread_count);
    std::vector<std::string> ids(thread_count);
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i) {
        threads.emplace_back([&keys, &ids, i] {
            // Copied before make_install_id() advances the key. Each thread writes only its own
            // element of vectors sized beforehand, so no lock is needed.
            keys[i] = thread_identifier_key();
            ids[i] = make_install_id();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    std::set<std::pair<std::uint64_t, std::uint64_t>> distinct_keys;
    for (const auto& key : keys) {
        distinct_keys.emplace(key.k0, key.k1);
    }
    EXPECT_EQ(distinct_keys.size(), keys.size());
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

}  // namespace
}  // namespace halvane::install

#include "install/siphash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::install {
namespace {

// The key 00 01 02 ... 0f used by the SipHash authors' reference vectors.
constexpr sip_key reference_key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

// The message 00 01 02 ... (length - 1) of the reference vectors.
std::vector<std::uint8_t> counting_bytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

std::vector<std::uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct length_vector {
    const char* name;
    std::size_t length;
    std::uint64_t digest;
};

// SipHash-2-4 under the reference key: the authors' published vectors (the
// vectors.h table of their reference implementation, read as little-endian
// 64-bit numbers; the 15-byte one is also printed in the SipHash paper).
// Each value was reproduced with Rust's std::hash::SipHasher.
constexpr length_vector siphash_2_4_reference[] = {
    {"empty", 0, 0x726fdb47dd0e0e31ULL},
    {"one_byte", 1, 0x74f839c593dc67fdULL},
    {"one_short_of_a_block", 7, 0xab0200f58b01d137ULL},
    {"one_block", 8, 0x93f5f5799a932462ULL},
    {"one_past_a_block", 9, 0x9e0082df0ba9e4b0ULL},
    {"paper_example", 15, 0xa129ca6149be45e5ULL},
    {"two_blocks", 16, 0x3f2acc7f57c29bdbULL},
    {"two_blocks_and_a_byte", 17, 0x699ae9f52cbe4794ULL},
    {"longest_in_table", 63, 0x958a324ceb064572ULL},
};

// SipHash-1-3 under the reference key, from Rust's std::hash::SipHasher13
// (the hasher behind Rust's HashMap; rustc 1.95 with RUSTC_BOOTSTRAP=1 to
// reach it), writing the message bytes and calling finish().
constexpr length_vector siphash_1_3_reference_key[] = {
    {"empty", 0, 0xabac0158050fc4dcULL},
    {"one_byte", 1, 0xc9f49bf37d57ca93ULL},
    {"one_short_of_a_block", 7, 0xd3927d989bb11140ULL},
    {"one_block", 8, 0x369095118d299a8eULL},
    {"one_past_a_block", 9, 0x25a48eb36c063de4ULL},
    {"fifteen_bytes", 15, 0xd320d86d2a519956ULL},
    {"two_blocks", 16, 0xcc4fdd1a7d908b66ULL},
    {"two_blocks_and_a_byte", 17, 0x9cf2689063dbd80cULL},
    {"thirty_one_bytes", 31, 0x2370dd1f8c21d1bcULL},
    {"sixty_three_bytes", 63, 0x9d199062b7bbb3a8ULL},
};

TEST(siphash, two_four_matches_the_published_reference_vectors) {
    for (const auto& row : siphash_2_4_reference) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(siphash_2_4(reference_key, counting_bytes(row.length)), row.digest);
    }
}

TEST(siphash, one_three_matches_rust_under_the_reference_key) {
    for (const auto& row : siphash_1_3_reference_key) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(siphash_1_3(reference_key, counting_bytes(row.length)), row.digest);
    }
}

struct keyed_vector {
    const char* name;
    sip_key key;
    std::vector<std::uint8_t> message;
    std::uint64_t digest;
};

// SipHash-1-3 from CPython 3.11, whose hash() of a bytes object is
// SipHash-1-3 of its bytes. With PYTHONHASHSEED=0 the key is all zeros; with
// PYTHONHASHSEED=N it is the first sixteen bytes that CPython's seeding
// generator (x = x * 214013 + 2531011, byte = (x >> 16) & 0xff, starting at
// x = N) makes. Produced with
//   PYTHONHASHSEED=N python3 -c 'print(hash(MESSAGE) & (2**64-1))'
// and each one reproduced with Rust's SipHasher13 under the same key.
const keyed_vector siphash_1_3_python[] = {
    {"zero_key_abc", {0, 0}, text_bytes("abc"), 0xc03bc3a0042630f2ULL},
    {"seed_1_one_letter", {0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL}, text_bytes("a"), 0xd6300bc9f7cc0e73ULL},
    {"seed_1_word", {0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL}, text_bytes("Halvane"), 0xd6b68daf65875ba5ULL},
    {"seed_1_two_blocks", {0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL}, counting_bytes(16), 0x12e9d283f9f37002ULL},
    {"seed_1_four_blocks_and_a_byte",
     {0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL},
     counting_bytes(33),
     0x936512292dbf5292ULL},
    {"seed_12345_word", {0x25556dc46dc3dca0ULL, 0xfc3ee4dbd06f6c90ULL}, text_bytes("Halvane"), 0xa7feb3b145684278ULL},
    {"seed_12345_four_blocks_and_a_byte",
     {0x25556dc46dc3dca0ULL, 0xfc3ee4dbd06f6c90ULL},
     counting_bytes(33),
     0xfb04a832433e4c4dULL},
};

TEST(siphash, one_three_matches_python_under_other_keys) {
    for (const auto& row : siphash_1_3_python) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(siphash_1_3(row.key, row.message), row.digest);
    }
}

}  // namespace
}  // namespace halvane::install

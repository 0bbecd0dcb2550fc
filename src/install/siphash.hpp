// SipHash, the keyed 64-bit hash of Aumasson and Bernstein, with the number of
// compression and finalization rounds as parameters so that the fast 1-3
// variant that makes install identifiers and the 2-4 variant with published
// reference vectors run through the same code.
#pragma once

#include <cstdint>
#include <span>

namespace halvane::install {

// A 128-bit key as two 64-bit halves, each read little-endian from the key's
// first and last eight bytes.
struct sip_key {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

std::uint64_t siphash(const sip_key& key, std::span<const std::uint8_t> data, int compression_rounds,
                      int finalization_rounds);

inline std::uint64_t siphash_1_3(const sip_key& key, std::span<const std::uint8_t> data) {
    return siphash(key, data, 1, 3);
}

inline std::uint64_t siphash_2_4(const sip_key& key, std::span<const std::uint8_t> data) {
    return siphash(key, data, 2, 4);
}

}  // namespace halvane::install

/*
 * Computes a keyed 64-bit hash: the key seeds four state words, the message is absorbed eight
 * bytes at a time, and the state is folded into one word. The state belongs to a single call, so
 * calls share nothing.
 */
#include "install/siphash.hpp"

#include <bit>
#include <cstddef>

namespace halvane::install {

namespace {

std::uint64_t load_le64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        // Widened before the shift: a plain byte promotes to int, where shifts of 32 and more are
        // undefined.
        value |= std::uint64_t{bytes[i]} << (8 * i);
    }
    return value;
}

struct sip_state {
    std::uint64_t v0;
    std::uint64_t v1;
    std::uint64_t v2;
    std::uint64_t v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void rounds(int count) {
        for (int i = 0; i < count; ++i) {
            round();
        }
    }

    void absorb(std::uint64_t word, int compression_rounds) {
        v3 ^= word;
        rounds(compression_rounds);
        v0 ^= word;
    }
};

}  // namespace

std::uint64_t siphash(const sip_key& key, std::span<const std::uint8_t> data, int compression_rounds,
                      int finalization_rounds) {
    // The four constants spell "somepseudorandomlygeneratedbytes".
    sip_state state{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
                    key.k1 ^ 0x7465646279746573ULL};

    // For a 28-byte message this is 24: three whole words, with four bytes left for the last one.
    const std::size_t whole_words_end = data.size() - data.size() % 8;
    for (std::size_t i = 0; i < whole_words_end; i += 8) {
        state.absorb(load_le64(data.data() + i), compression_rounds);
    }

    // The last word carries the remaining bytes and, in its top byte, the
    // message length modulo 256.
    std::uint64_t last = std::uint64_t{data.size() & 0xff} << 56;
    // At most seven bytes remain, so the highest shift is 48 and the length byte stays intact.
    for (std::size_t i = whole_words_end; i < data.size(); ++i) {
        last |= std::uint64_t{data[i]} << (8 * (i - whole_words_end));
    }
    // Absorbed even when no bytes remain, so an empty message still passes through the compression
    // rounds.
    state.absorb(last, compression_rounds);

    state.v2 ^= 0xff;
    state.rounds(finalization_rounds);
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace halvane::install

#include "install/install_id.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <system_error>

#include <sys/random.h>
#include <unistd.h>

namespace halvane::install {

namespace {

constexpr int identifier_rounds = 2;

bool is_ascii_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Sixteen lowercase hexadecimal digits, zero-padded on the left.
void append_hex16(std::string& out, std::uint64_t value) {
    constexpr char digits[] = "0123456789abcdef";
    for (int shift = 60; shift >= 0; shift -= 4) {
        out.push_back(digits[(value >> shift) & 0xf]);
    }
}

template <typename Unsigned>
void put_le(std::uint8_t* out, Unsigned value) {
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// One round's message: the round number (8 bytes), the clock as a 128-bit
// count of nanoseconds (16 bytes) and the process id (4 bytes), all
// little-endian. The clock's nanoseconds fit 64 bits until the year 2554, so
// the upper half of the 128-bit field stays zero.
std::array<std::uint8_t, 28> round_message(std::uint64_t round, const identifier_inputs& inputs) {
    std::array<std::uint8_t, 28> message{};
    put_le(message.data(), round);
    put_le(message.data() + 8, inputs.clock_ns);
    put_le(message.data() + 24, inputs.process_id);
    return message;
}

}  // namespace

bool is_valid_install_id(std::string_view text) {
    if (text.size() != install_id_length) {
        return false;
    }
    for (const char c : text) {
        if (!is_ascii_hex_digit(c)) {
            return false;
        }
    }
    return true;
}

identifier_inputs current_identifier_inputs() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return identifier_inputs{
        .clock_ns = ns < 0 ? 0 : static_cast<std::uint64_t>(ns),
        .process_id = static_cast<std::uint32_t>(::getpid()),
    };
}

sip_key random_sip_key() {
    std::array<std::uint8_t, 16> bytes{};
    if (::getentropy(bytes.data(), bytes.size()) != 0) {
        throw std::system_error(errno, std::generic_category());
    }
    sip_key key;
    for (int i = 0; i < 8; ++i) {
        key.k0 |= std::uint64_t{bytes[i]} << (8 * i);
        key.k1 |= std::uint64_t{bytes[8 + i]} << (8 * i);
    }
    return key;
}

sip_key& thread_identifier_key() {
    thread_local sip_key key = random_sip_key();
    return key;
}

std::string make_install_id(sip_key& key, const std::function<identifier_inputs()>& read_inputs) {
    std::string id;
    id.reserve(install_id_length);
    for (std::uint64_t round = 0; round < identifier_rounds; ++round) {
        const sip_key round_key = key;
        key.k0 += 1;  // Wraps around at 2^64 like any unsigned counter.
        const auto message = round_message(round, read_inputs());
        append_hex16(id, siphash_1_3(round_key, message));
    }
    return id;
}

std::string make_install_id() { return make_install_id(thread_identifier_key(), current_identifier_inputs); }

}  // namespace halvane::install

// The per-installation identifier: 32 hexadecimal digits that carry no
// hardware or user data, made from two SipHash-1-3 digests under a random
// per-thread key.
#pragma once

#include "install/siphash.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace halvane::install {

inline constexpr std::size_t install_id_length = 32;

// True when the text is exactly 32 bytes of ASCII hexadecimal digits, in
// either case. Identifiers read back from install.json pass this test as
// they are; nothing normalises their case.
bool is_valid_install_id(std::string_view text);

// What each round of making an identifier hashes besides its round number.
struct identifier_inputs {
    // Nanoseconds since 1970-01-01T00:00:00Z, 0 when the clock reads earlier.
    std::uint64_t clock_ns = 0;
    std::uint32_t process_id = 0;
};

// The wall clock and the process id as they are now.
identifier_inputs current_identifier_inputs();

// A 128-bit key drawn from the operating system's random source. Throws
// std::system_error with the system's error text when that source fails,
// since a guessable key would make the identifier guessable.
sip_key random_sip_key();

// This thread's key, drawn once, the first time the thread asks for it.
sip_key& thread_identifier_key();

// Makes an identifier of 32 lowercase hexadecimal digits with two rounds.
// Each round hashes under the key as it stands and then adds one to its k0,
// so the rounds, and any later identifier made with the same key, never share
// a key. read_inputs is called once per round.
std::string make_install_id(sip_key& key, const std::function<identifier_inputs()>& read_inputs);

// Makes an identifier with this thread's key, the wall clock and the process id.
std::string make_install_id();

}  // namespace halvane::install

// Signatures in minisign's format, checked with libsodium.
//
// The public-key setting is the Base64 of the two-line public key file that
// `minisign -G` writes; a manifest's signature is the Base64 of the .minisig
// file that `minisign -S` writes. Only prehashed signatures (algorithm "ED",
// Ed25519 over the BLAKE2b-512 of the file) are accepted.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace halvane::update {

struct public_key {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct signature {
    std::array<std::uint8_t, 2> algorithm{};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> package_signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

std::expected<public_key, std::string> read_public_key(std::string_view base64_key_file);
std::expected<signature, std::string> read_signature(std::string_view base64_signature_file);

// Checks the key id, the signature over the package and the signature over
// the package signature and the trusted comment.
std::expected<void, std::string> verify_signature(const public_key& key, const signature& sig,
                                                  std::string_view package);

// The trusted comment binds the package to one release: it is a list of
// whitespace-separated key:value tokens holding exactly one "version:" and one
// "target:", equal to the offered version and this build's target.
std::expected<void, std::string> check_release_binding(std::string_view trusted_comment, std::string_view version,
                                                       std::string_view target);

}  // namespace halvane::update

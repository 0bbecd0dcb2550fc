// Keys and signatures in minisign's format for the updater's tests, made
// with libsodium as the minisign tool makes them, so that each test can sign
// exactly the package and trusted comment it needs.
#pragma once

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace halvane::update::testing {

inline std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

inline std::string unbase64(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                      &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(length);
    return out;
}

class test_signer {
public:
    test_signer() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
        crypto_sign_keypair(m_public.data(), m_secret.data());
        randombytes_buf(m_id.data(), m_id.size());
    }

    // The setting: Base64 of the two-line public key file.
    std::string public_key_setting() const {
        const std::string blob = "Ed" + bytes(m_id) + bytes(m_public);
        return base64("untrusted comment: minisign public key\n" + base64(blob) + "\n");
    }

    // The manifest's signature: Base64 of the four-line .minisig file.
    // `prehashed` false makes the legacy kind, which signs the file itself.
    std::string sign(std::string_view package, std::string_view trusted_comment, bool prehashed = true) const {
        std::string message(package);
        if (prehashed) {
            std::array<unsigned char, 64> digest{};
            crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(package.data()),
                               package.size(), nullptr, 0);
            message = bytes(digest);
        }
        std::array<unsigned char, 64> sig{};
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), m_secret.data());
        const std::string global_message = bytes(sig) + std::string(trusted_comment);
        std::array<unsigned char, 64> global{};
        crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                             global_message.size(), m_secret.data());
        return base64(minisig_file(prehashed ? "ED" : "Ed", bytes(sig), trusted_comment, bytes(global)));
    }

    // A .minisig file assembled from its parts, for signatures taken apart.
    std::string minisig_file(std::string_view algorithm, std::string_view sig, std::string_view trusted_comment,
                             std::string_view global) const {
        return "untrusted comment: signature from minisign secret key\n" +
               base64(std::string(algorithm) + bytes(m_id) + std::string(sig)) +
               "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64(global) + "\n";
    }

private:
    template <std::size_t N>
    static std::string bytes(const std::array<unsigned char, N>& a) {
        return std::string(reinterpret_cast<const char*>(a.data()), N);
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> m_public{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> m_secret{};
    std::array<unsigned char, 8> m_id{};
};

}  // namespace halvane::update::testing

// The updater reads three things that come from outside: the manifest from
// the network, the signature in it, and the public key setting. Any bytes
// must be read without a fault, and what is accepted must hold together.
//
// The input also serves as a release signed with a real key (its first line
// the trusted comment, the rest the package), so that the checks behind a
// good signature are reached, and as up to three versions, one a line, whose
// order must be a real order.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

using namespace halvane::update;

namespace {

struct signing_key {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    std::array<unsigned char, 8> key_id{1, 2, 3, 4, 5, 6, 7, 8};
};

// One key for the whole run, from a fixed seed, so that findings replay.
const signing_key& key() {
    static const signing_key made = [] {
        FUZZ_CHECK(sodium_init() >= 0);
        signing_key k;
        std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
        seed.fill(7);
        crypto_sign_seed_keypair(k.public_key.data(), k.secret_key.data(), seed.data());
        return k;
    }();
    return made;
}

std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

std::string bytes_of(const unsigned char* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The public key setting as `minisign -G` writes it, in Base64.
std::string key_setting() {
    const auto& k = key();
    const std::string blob = "Ed" + bytes_of(k.key_id.data(), 8) + bytes_of(k.public_key.data(), 32);
    return base64("untrusted comment: minisign public key\n" + base64(blob) + "\n");
}

// A prehashed signature of `package` as `minisign -S -t comment` writes it, in Base64.
std::string signature_setting(std::string_view package, std::string_view comment) {
    const auto& k = key();
    std::array<unsigned char, 64> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(package.data()),
                       package.size(), nullptr, 0);
    std::array<unsigned char, crypto_sign_BYTES> package_signature{};
    crypto_sign_detached(package_signature.data(), nullptr, digest.data(), digest.size(), k.secret_key.data());
    const std::string signed_comment = bytes_of(package_signature.data(), 64) + std::string(comment);
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                         signed_comment.size(), k.secret_key.data());
    const std::string blob = "ED" + bytes_of(k.key_id.data(), 8) + bytes_of(package_signature.data(), 64);
    return base64("untrusted comment: signature from minisign secret key\n" + base64(blob) +
                  "\ntrusted comment: " + std::string(comment) + "\n" + base64(bytes_of(global.data(), 64)) + "\n");
}

void check_a_signed_release(std::string_view text) {
    const auto newline = text.find('\n');
    const std::string_view comment = text.substr(0, newline);
    const std::string_view package = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    // A trusted comment is one line.
    if (comment.find_first_of("\r\n") != std::string_view::npos) return;

    const auto public_key = read_public_key(key_setting());
    FUZZ_CHECK(public_key.has_value());
    const auto sig = read_signature(signature_setting(package, comment));
    FUZZ_CHECK(sig.has_value());
    FUZZ_CHECK(sig->trusted_comment == comment);
    // What the key signed verifies, and nothing else does.
    FUZZ_CHECK(verify_signature(*public_key, *sig, package).has_value());
    FUZZ_CHECK(!verify_signature(*public_key, *sig, std::string(package) + '\0').has_value());
    auto other_comment = *sig;
    other_comment.trusted_comment += " version:0.0.1";
    FUZZ_CHECK(!verify_signature(*public_key, other_comment, package).has_value());

    // The release the signature binds: whatever it names, one version and one
    // target, it names for every version but that one.
    const auto bound = check_release_binding(sig->trusted_comment, "1.4.0", "linux-x86_64");
    if (bound) FUZZ_CHECK(!check_release_binding(sig->trusted_comment, "1.4.1", "linux-x86_64").has_value());
    if (bound) FUZZ_CHECK(!check_release_binding(sig->trusted_comment, "1.4.0", "linux-aarch64").has_value());
}

int sign_of(int n) { return (n > 0) - (n < 0); }

// Up to three versions, one a line: their order is antisymmetric and transitive.
void check_version_order(std::string_view text) {
    std::vector<version> versions;
    std::size_t start = 0;
    while (versions.size() < 3 && start <= text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        if (auto v = parse_version(text.substr(start, end - start))) versions.push_back(std::move(*v));
        start = end + 1;
    }
    for (const auto& a : versions) {
        FUZZ_CHECK(compare_versions(a, a) == 0);
        for (const auto& b : versions) {
            const int ab = compare_versions(a, b);
            FUZZ_CHECK(sign_of(ab) == -sign_of(compare_versions(b, a)));
            FUZZ_CHECK(is_newer(a, b) == (ab > 0));
            for (const auto& c : versions) {
                const int bc = compare_versions(b, c), ac = compare_versions(a, c);
                if (ab <= 0 && bc <= 0) FUZZ_CHECK(ac <= 0);
                if (ab == 0 && bc == 0) FUZZ_CHECK(ac == 0);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (bool test_build : {false, true}) {
        if (auto release = read_manifest(text, "linux-x86_64", {test_build})) {
            FUZZ_CHECK(parse_version(release->version).has_value());
            FUZZ_CHECK(check_address(release->url, {test_build}).has_value());
            // A release build never admits what a test build refuses.
            if (!test_build) FUZZ_CHECK(read_manifest(text, "linux-x86_64", {true}).has_value());
        }
    }

    if (auto sig = read_signature(text)) {
        // A signature that reads is checked without a fault against any key and package.
        public_key key;
        key.key_id = sig->key_id;
        (void)verify_signature(key, *sig, text);
        (void)check_release_binding(sig->trusted_comment, "1.4.0", "linux-x86_64");
    }
    (void)read_public_key(text);
    (void)check_release_binding(text, "1.4.0", "linux-x86_64");

    check_a_signed_release(text);
    check_version_order(text);
    return 0;
}

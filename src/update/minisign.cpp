/*
 * Decodes minisign keys and signatures and decides whether a package and its trusted comment were
 * signed with a given key. The two readers undo an outer Base64 layer, split the file into lines
 * and decode the Base64 lines inside into fixed-size fields. verify_signature checks those fields
 * against the package bytes. check_release_binding then compares the trusted comment with the
 * offered version and target; it does no cryptography itself, so its answer means something only
 * for a comment that verify_signature has accepted.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace halvane::update {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool sodium_ready() {
    // The static runs sodium_init once, even with several threads calling. It returns 1 when the
    // library was already started, hence >= 0 and not == 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::string> from_base64(std::string_view text) {
    // Room for every full group of four characters plus one spare group: 56 characters give 45
    // bytes, of which a 42-byte key blob uses 42.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, decoding may succeed after stopping at a foreign character, so
    // end must also have reached the end of the text. No characters are ignored, so even a
    // trailing line break is refused.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

// The lines of a small text file; a final line break ends the last line
// rather than starting an empty one, and a carriage return before it is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\n" gives one line,
    // "a\n\n" gives two, the second empty.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Reads N bytes whatever the length of from, so callers check the blob's size first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
    std::memcpy(to.data(), from.data(), N);
}

}  // namespace

std::expected<public_key, std::string> read_public_key(std::string_view base64_key_file) {
    const std::unexpected<std::string> bad("the update public key is not a minisign public key");
    const auto file = from_base64(base64_key_file);
    if (!file) return bad;
    const auto lines = lines_of(*file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) return bad;
    const auto blob = from_base64(lines[1]);
    // The blob is 42 bytes: a two-byte algorithm, an eight-byte key id and the 32-byte key.
    if (!blob || blob->size() != 2 + 8 + 32 || blob->substr(0, 2) != "Ed") return bad;
    public_key key;
    copy_bytes(key.key_id, std::string_view(*blob).substr(2, 8));
    copy_bytes(key.key, std::string_view(*blob).substr(10, 32));
    return key;
}

std::expected<signature, std::string> read_signature(std::string_view base64_signature_file) {
    const std::unexpected<std::string> bad("the update's signature is not a minisign signature");
    const auto file = from_base64(base64_signature_file);
    if (!file) return bad;
    const auto lines = lines_of(*file);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return bad;
    const auto blob = from_base64(lines[1]);
    const auto global = from_base64(lines[3]);
    // The first blob is 74 bytes, algorithm and key id followed by a 64-byte signature; the second
    // is a bare signature. The algorithm is stored unchecked, so that verify_signature can report
    // an unsupported kind with its own message.
    if (!blob || blob->size() != 2 + 8 + 64 || !global || global->size() != 64) return bad;
    signature sig;
    copy_bytes(sig.algorithm, std::string_view(*blob).substr(0, 2));
    copy_bytes(sig.key_id, std::string_view(*blob).substr(2, 8));
    copy_bytes(sig.package_signature, std::string_view(*blob).substr(10, 64));
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_bytes(sig.global_signature, *global);
    return sig;
}

std::expected<void, std::string> verify_signature(const public_key& key, const signature& sig,
                                                  std::string_view package) {
    if (!sodium_ready()) return std::unexpected(std::string("the signature library could not start"));
    if (sig.algorithm[0] != 'E' || sig.algorithm[1] != 'D')
        return std::unexpected(
            std::string("the update's signature is of an unsupported kind (only prehashed signatures are accepted)"));
    // Matching ids prove nothing by themselves; this gives a clearer message than the failed
    // signature check that would follow.
    if (sig.key_id != key.key_id) return std::unexpected(std::string("the update was signed with another key"));

    // What is signed is the 64-byte BLAKE2b digest of the package, not the package itself, so the
    // digest length must match the signer's.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, digest.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(package.data()), package.size());
    crypto_generichash_final(&state, digest.data(), digest.size());
    if (crypto_sign_verify_detached(sig.package_signature.data(), digest.data(), digest.size(), key.key.data()) != 0)
        return std::unexpected(std::string("the update's signature does not match the package"));

    // The second signature covers the 64 raw signature bytes followed directly by the comment
    // text, without its prefix. This ties the comment to this package: one taken from another
    // release's signature would fail here.
    std::string signed_comment(reinterpret_cast<const char*>(sig.package_signature.data()),
                               sig.package_signature.size());
    signed_comment += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0)
        return std::unexpected(std::string("the update's trusted comment does not match its signature"));
    return {};
}

std::expected<void, std::string> check_release_binding(std::string_view trusted_comment, std::string_view version,
                                                       std::string_view target) {
    std::optional<std::string_view> signed_version, signed_target;
    bool twice = false;
    std::size_t i = 0;
    constexpr std::string_view blanks = " \t\r\n\v\f";
    // In "timestamp:1 version:1.4.0 target:linux-x86_64" the first token matches neither key and
    // is passed over. The search resumes at the blank that ended the last token.
    while ((i = trusted_comment.find_first_not_of(blanks, i)) != std::string_view::npos) {
        const auto end = std::min(trusted_comment.find_first_of(blanks, i), trusted_comment.size());
        const auto token = trusted_comment.substr(i, end - i);
        i = end;
        auto take = [&](std::string_view key, std::optional<std::string_view>& slot) {
            if (!token.starts_with(key)) return;
            // A repeated key counts as twice even when both values are equal.
            twice = twice || slot.has_value();
            slot = token.substr(key.size());
        };
        take("version:", signed_version);
        take("target:", signed_target);
    }
    if (twice) return std::unexpected(std::string("the update's signature names more than one release"));
    // An empty slot differs from any version, so a comment without the key is refused as well. The
    // comparison is by exact text: 1.4 does not match 1.4.0.
    if (signed_version != version)
        return std::unexpected("the update's signature is for another version than " + std::string(version));
    if (signed_target != target)
        return std::unexpected("the update's signature is for another platform than " + std::string(target));
    return {};
}

}  // namespace halvane::update

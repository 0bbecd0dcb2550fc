// Signature checks: only the maker's key, over exactly this package, bound
// to exactly the offered release.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "test_signer.hpp"
#include "update/minisign.hpp"
#include "update/updater.hpp"
#include "temp_folder.hpp"

namespace halvane::update {
namespace {

using testing::base64;
using testing::test_signer;
using testing::unbase64;

// Runs signatures from an in-memory signer, and from the installed minisign command, through
// read_public_key and verify_package, and compares the outcome. Keys and signatures travel as
// Base64 of a whole minisign text file, so the bad cases are made by decoding a good one, cutting
// or splicing it, and encoding it again. Each test makes its own keys; the tests share only the
// target and the trusted comment below.
constexpr std::string_view target = "linux-x86_64";
constexpr std::string_view bound = "version:1.4.0 target:linux-x86_64";

// `maker` is the key to be trusted, which need not be the one that signed. A key that cannot be
// read comes back as the same kind of error as a refused signature.
std::expected<void, std::string> verify(const test_signer& maker, std::string_view signature, std::string_view package,
                                        std::string_view version = "1.4.0") {
    auto key = read_public_key(maker.public_key_setting());
    if (!key) return std::unexpected(key.error());
    return verify_package(*key, signature, package, version, target);
}

TEST(signature_test, accepts_the_makers_signature_of_the_release) {
    test_signer maker;
    const std::string package = "the program, compressed";
    EXPECT_TRUE(verify(maker, maker.sign(package, bound), package));
    // Other tokens in the trusted comment are the release tooling's business.
    EXPECT_TRUE(
        verify(maker, maker.sign(package, "timestamp:1777 version:1.4.0\ttarget:linux-x86_64 file:h.gz"), package));
}

TEST(signature_test, refuses_every_signature_that_is_not_exactly_the_makers_for_this_release) {
    // Each signer draws its own random key pair and key id, so the stranger's signatures differ
    // from the maker's in both.
    test_signer maker, stranger;
    const std::string package = "the program, compressed";
    std::string changed = package;
    // Flips the lowest bit of the fourth byte, turning the space after "the" into "!". The length
    // stays the same, so only the content can give the change away.
    changed[3] ^= 1;
    const std::string good = maker.sign(package, bound);
    // The signature over the package, with another trusted comment spliced in.
    auto file = *read_signature(good);
    const std::string sig(file.package_signature.begin(), file.package_signature.end());
    const std::string global(file.global_signature.begin(), file.global_signature.end());
    // The package signature stays valid here, but the global one covers the old comment. The error
    // expected below is about the comment and not about version 9.0.0, so the comment has to be
    // authenticated before its version is judged.
    const std::string spliced = base64(maker.minisig_file("ED", sig, "version:9.0.0 target:linux-x86_64", global));
    // The .minisig file cut short in its last line.
    const std::string truncated = base64(unbase64(good).substr(0, unbase64(good).size() - 20));
    struct refusal {
        const char* name;
        std::string signature;
        std::string package;
        std::string version;
        const char* error;
    };
    // Two rows guard against loose matching: "1.4.0-rc.1" begins with the wanted version, so
    // comparing prefixes would accept it, and "version:1.4.0 version:1.2.0" names the right
    // version first, so stopping at the first match would too.
    const refusal cases[] = {
        {"another key", stranger.sign(package, bound), package, "1.4.0", "the update was signed with another key"},
        {"a changed byte in the package", good, changed, "1.4.0", "the update's signature does not match the package"},
        {"a changed trusted comment", spliced, package, "1.4.0",
         "the update's trusted comment does not match its signature"},
        {"legacy signature of the file itself", maker.sign(package, bound, false), package, "1.4.0",
         "the update's signature is of an unsupported kind (only prehashed signatures are accepted)"},
        {"signed for another version", maker.sign(package, "version:1.2.0 target:linux-x86_64"), package, "1.4.0",
         "the update's signature is for another version than 1.4.0"},
        {"signed for a longer version", maker.sign(package, "version:1.4.0-rc.1 target:linux-x86_64"), package, "1.4.0",
         "the update's signature is for another version than 1.4.0"},
        {"signed for another target", maker.sign(package, "version:1.4.0 target:linux-aarch64"), package, "1.4.0",
         "the update's signature is for another platform than linux-x86_64"},
        {"signed without a release", maker.sign(package, "timestamp:1777 file:halvane.gz"), package, "1.4.0",
         "the update's signature is for another version than 1.4.0"},
        {"signed for two versions", maker.sign(package, "version:1.4.0 version:1.2.0 target:linux-x86_64"), package,
         "1.4.0", "the update's signature names more than one release"},
        {"a truncated signature file", truncated, package, "1.4.0",
         "the update's signature is not a minisign signature"},
        {"no Base64", "not base64!", package, "1.4.0", "the update's signature is not a minisign signature"},
        {"empty", "", package, "1.4.0", "the update's signature is not a minisign signature"},
    };
    for (const auto& c : cases) {
        const auto verified = verify(maker, c.signature, c.package, c.version);
        // Must end the test on success, because reading error() from a result that holds a value
        // is undefined.
        ASSERT_FALSE(verified) << c.name;
        EXPECT_EQ(verified.error(), c.error) << c.name;
    }
}

TEST(signature_test, refuses_public_keys_that_are_not_minisign_keys) {
    test_signer maker;
    const std::string setting = maker.public_key_setting();
    // Decoded to the two-line text, so that the damage below can be done inside the file and not
    // just to its Base64.
    const std::string file = unbase64(setting);
    // The key line is 56 characters for 42 bytes. Cutting 9 characters takes the line's end and 8
    // of those, leaving 36 bytes; the next case loses the comment line. The last drops 4
    // characters of the outer Base64, which still decodes, but to a file 3 bytes shorter.
    for (const std::string& bad : {std::string(), std::string("bm90IGEga2V5"), base64(file.substr(0, file.size() - 9)),
                                   base64(file.substr(file.find('\n') + 1)), setting.substr(0, setting.size() - 4)}) {
        const auto key = read_public_key(bad);
        ASSERT_FALSE(key) << bad;
        EXPECT_EQ(key.error(), "the update public key is not a minisign public key");
    }
}

// The release tooling's own output, read by the updater: a key and a
// signature made by the minisign command.
TEST(signature_test, reads_the_keys_and_signatures_that_the_minisign_command_makes) {
    const halvane::testing::temp_folder made("halvane-minisign");
    const std::filesystem::path& folder = made.path();
    const auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The temporary stream closes at the end of this statement, so the file is complete before
    // minisign reads it.
    std::ofstream(folder / "halvane.gz", std::ios::binary) << "a package";
    // The commands are joined with && so that any failure reaches the exit status. -W makes a key
    // without a password, which avoids a prompt, and -x gives the legacy signature its own file so
    // that it does not overwrite halvane.gz.minisig.
    const std::string commands = "cd " + folder.string() +
                                 " && minisign -G -W -p k.pub -s k.key >/dev/null"
                                 " && minisign -S -s k.key -m halvane.gz -t '" +
                                 std::string(bound) +
                                 "' >/dev/null && minisign -S -l -s k.key -m halvane.gz -x legacy.minisig -t '" +
                                 std::string(bound) + "' >/dev/null";
    ASSERT_EQ(std::system(commands.c_str()), 0) << "the minisign command (Debian package minisign) is needed";
    // Two lines: a comment that ends with the key's id in hexadecimal (which
    // minisign writes without leading zeros, so the file's length varies by a
    // character or two from key to key), and the key itself.
    const std::string key_file = slurp(folder / "k.pub");
    EXPECT_TRUE(key_file.starts_with("untrusted comment: minisign public key ")) << key_file;
    const auto key_line = key_file.substr(key_file.find('\n') + 1);
    // The 42 bytes are a 2-byte algorithm, an 8-byte key id and a 32-byte key; 42 / 3 * 4 gives
    // 56.
    EXPECT_EQ(key_line.size(), 57u) << key_file;  // 56 characters and the line's end
    const std::string key_setting = base64(key_file);
    auto key = read_public_key(key_setting);
    ASSERT_TRUE(key) << key.error();
    EXPECT_TRUE(verify_package(*key, base64(slurp(folder / "halvane.gz.minisig")), "a package", "1.4.0", target));
    const auto legacy = verify_package(*key, base64(slurp(folder / "legacy.minisig")), "a package", "1.4.0", target);
    EXPECT_FALSE(legacy);
    // The last letter differs and the length does not, so the refusal has to come from the
    // content.
    EXPECT_FALSE(verify_package(*key, base64(slurp(folder / "halvane.gz.minisig")), "a packagf", "1.4.0", target));
}

}  // namespace
}  // namespace halvane::update

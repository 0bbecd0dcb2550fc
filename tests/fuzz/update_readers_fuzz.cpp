// The updater reads three things that come from outside: the manifest from
// the network, the signature in it, and the public key setting. Any bytes
// must be read without a fault, and what is accepted must hold together.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/version.hpp"

using namespace halvane::update;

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

    if (auto v = parse_version(text)) FUZZ_CHECK(compare_versions(*v, *v) == 0);
    (void)check_release_binding(text, "1.4.0", "linux-x86_64");
    return 0;
}

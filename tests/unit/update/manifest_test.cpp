// Reading the release manifest and the addresses the updater may fetch.
#include "update/manifest.hpp"

#include <gtest/gtest.h>

namespace halvane::update {
namespace {

// Checks how a release manifest becomes a version, an address and a signature for one target, and
// which addresses may be fetched at all. read_manifest() applies the same address policy to the
// url it finds as check_address() applies to a bare address, so the two groups of cases back each
// other. The two policies below stand for the two kinds of build: the default one takes HTTPS
// alone, the other also takes plain HTTP to this computer.
constexpr address_policy https_only{};
constexpr address_policy test_build{true};

// Both arguments go in as raw JSON, so a version brings its own quotes. That lets a case pass the
// number 1.4 as easily as the text "1.4".
std::string manifest_with(const std::string& platforms, const std::string& version = "\"1.4.0\"") {
    return R"({"version":)" + version + R"(,"notes":"Fixes","pub_date":"2026-05-01T12:00:00Z","platforms":)" +
           platforms + "}";
}

TEST(manifest_test, reads_the_release_for_this_target) {
    // Another platform comes first, so taking the first entry instead of looking up the target
    // would return the wrong address.
    const auto read =
        read_manifest(manifest_with(R"({"windows-x86_64":{"url":"https://r.example/h.msi","signature":"A"},)"
                                    R"("linux-x86_64":{"url":"https://r.example/halvane.gz","signature":"c2ln"}})"),
                      "linux-x86_64", https_only);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->version, "1.4.0");
    EXPECT_EQ(read->url, "https://r.example/halvane.gz");
    EXPECT_EQ(read->signature, "c2ln");
}

TEST(manifest_test, refuses_manifests_that_cannot_serve) {
    const std::string good_entry = R"({"linux-x86_64":{"url":"https://r.example/h.gz","signature":"s"}})";
    struct refusal {
        const char* name;
        std::string text;
        address_policy policy;
        const char* error;
    };
    // Most rows spoil one thing in an otherwise good manifest, so the message shows which rule
    // refused it. In "oversize" the padding is spaces, which JSON allows after the object; the
    // length alone can be the reason, and it exceeds the limit by the size of the manifest itself.
    const refusal cases[] = {
        {"malformed JSON", "{\"version\":\"1.4.0\",", https_only, "the update manifest is not valid JSON"},
        {"not an object", "[1,2]", https_only, "the update manifest is not valid JSON"},
        {"trailing text", manifest_with(good_entry) + "x", https_only, "the update manifest is not valid JSON"},
        {"no version", R"({"platforms":)" + good_entry + "}", https_only, "the update manifest has no valid version"},
        {"bad version", manifest_with(good_entry, "\"1.4\""), https_only, "the update manifest has no valid version"},
        {"numeric version", manifest_with(good_entry, "1.4"), https_only, "the update manifest has no valid version"},
        {"no platforms", R"({"version":"1.4.0"})", https_only, "the update manifest lists no platforms"},
        {"missing target", manifest_with(R"({"linux-aarch64":{"url":"https://r.example/a","signature":"s"}})"),
         https_only, "the update manifest has no release for linux-x86_64"},
        {"no signature", manifest_with(R"({"linux-x86_64":{"url":"https://r.example/a"}})"), https_only,
         "the update manifest's release for linux-x86_64 lacks its url or signature"},
        {"plain http", manifest_with(R"({"linux-x86_64":{"url":"http://r.example/a.gz","signature":"s"}})"), https_only,
         "refused to fetch http://r.example/a.gz: updates come over HTTPS only"},
        {"plain http elsewhere in a test build",
         manifest_with(R"({"linux-x86_64":{"url":"http://r.example/a.gz","signature":"s"}})"), test_build,
         "refused to fetch http://r.example/a.gz: updates come over HTTPS only"},
        {"oversize", manifest_with(good_entry) + std::string(max_manifest_bytes, ' '), https_only,
         "the update manifest is too large"},
    };
    for (const auto& c : cases) {
        const auto read = read_manifest(c.text, "linux-x86_64", c.policy);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error(), c.error) << c.name;
    }
}

TEST(manifest_test, plain_http_only_to_this_computer_and_only_in_test_builds) {
    struct address {
        const char* url;
        bool release_build;
        bool test_build;
    };
    const address cases[] = {
        {"https://releases.example/desktop/latest.json", true, true},
        {"HTTPS://releases.example/x", true, true},
        {"http://127.0.0.1:8080/desktop/latest.json", false, true},
        {"http://127.1.2.3/x", false, true},
        {"http://localhost:9/x", false, true},
        {"http://[::1]:9/x", false, true},
        {"http://127.0.0.1.evil.example/x", false, false},
        {"http://127.0.0.1@evil.example/x", false, false},
        {"http://localhost.example/x", false, false},
        {"http://10.0.0.1/x", false, false},
        {"http://127.0.0.256/x", false, false},
        {"ftp://127.0.0.1/x", false, false},
        {"file:///tmp/x", false, false},
        {"127.0.0.1/x", false, false},
        {"https:///x", false, false},
    };
    for (const auto& c : cases) {
        // Each address is tried under both policies, so a row also shows that the test build
        // widens the rule for this computer and nothing else.
        EXPECT_EQ(check_address(c.url, https_only).has_value(), c.release_build) << c.url;
        EXPECT_EQ(check_address(c.url, test_build).has_value(), c.test_build) << c.url;
    }
}

}  // namespace
}  // namespace halvane::update

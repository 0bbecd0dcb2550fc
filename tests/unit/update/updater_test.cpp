// The updater on a fake network: what counts as an update, and which
// downloads never reach the question.
#include "update/updater.hpp"

#include <gtest/gtest.h>

#include "fake_http.hpp"
#include "test_package.hpp"
#include "test_signer.hpp"

namespace halvane::update {
namespace {

using testing::fake_http;
using testing::fake_network;
using testing::gzip;
using testing::test_signer;
using testing::tiny_program;

// Takes the updater through its three steps on a fake network: build checks the settings, check
// reads the manifest and decides whether it offers something newer, and download fetches the
// package and verifies it. Each step can fail by itself, and the tests pin down which one refuses
// and with what text. The fixture's signer is the trusted maker, so its public key goes into the
// settings and a second signer plays a stranger.
constexpr const char* manifest_url = "https://releases.example/desktop/latest.json";

// The values go into the JSON as they are, without escaping, so they must not contain quotes or
// backslashes.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature,
                     const std::string& target = "linux-x86_64") {
    return R"({"version":")" + version + R"(","platforms":{")" + target + R"(":{"url":")" + url + R"(","signature":")" +
           signature + R"("}}})";
}

class updater_test : public ::testing::Test {
protected:
    // Made anew on each call, so that a test can spoil one field and leave the rest valid.
    updater_settings settings() const {
        return {manifest_url, m_maker.public_key_setting(), "1.3.0", "linux-x86_64", {}};
    }
    // Publishes a release: the manifest names it, and its package is served.
    void publish(const std::string& version, const std::string& signature, const std::string& package) {
        // The version is part of the address, so each release has its own package address and the
        // recorded requests show which was fetched.
        const std::string url = "https://releases.example/halvane-" + version + ".gz";
        m_network.serve(manifest_url, manifest(version, url, signature));
        m_network.serve(url, package);
    }
    std::string bound(const std::string& version) { return "version:" + version + " target:linux-x86_64"; }

    test_signer m_maker;
    fake_network m_network;
    // Takes m_network, so it is declared after it.
    fake_http m_http{m_network};
    const std::string m_package = gzip(tiny_program("1.4.0"));
};

TEST_F(updater_test, a_newer_signed_release_is_found_and_downloaded_verified) {
    publish("1.4.0", m_maker.sign(m_package, bound("1.4.0")), m_package);
    auto made = updater::build(settings(), m_http);
    ASSERT_TRUE(made) << made.error();
    auto found = made->check();
    ASSERT_TRUE(found) << found.error();
    // check has three outcomes: an error, success with an empty optional when nothing is newer,
    // and success with a release.
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->version, "1.4.0");
    auto package = made->download(**found);
    ASSERT_TRUE(package) << package.error();
    // download hands back the bytes as served, still compressed.
    EXPECT_EQ(*package, m_package);
}

TEST_F(updater_test, the_same_or_an_older_version_is_no_update_and_is_not_downloaded) {
    // The pre-release 1.3.0-rc.2 comes before 1.3.0, and the build metadata in 1.3.0+rebuild does
    // not count in the ordering, so neither is newer than the running 1.3.0.
    for (const char* version : {"1.3.0", "1.2.9", "1.3.0-rc.2", "1.3.0+rebuild"}) {
        m_network.clear();
        // Each release is properly signed for its own version, so the version alone decides.
        publish(version, m_maker.sign(m_package, bound(version)), m_package);
        auto found = updater::build(settings(), m_http)->check();
        ASSERT_TRUE(found) << found.error();
        EXPECT_FALSE(found->has_value()) << version;
        EXPECT_EQ(m_network.requests(), std::vector<std::string>{manifest_url}) << version;
    }
}

TEST_F(updater_test, downloads_that_are_not_the_makers_release_are_refused) {
    test_signer stranger;
    const std::string old_package = gzip(tiny_program("1.2.0"));
    struct refusal {
        const char* name;
        std::string signature;
        std::string served;
        const char* error;
    };
    // In the replay, package and signature belong together and come from the maker; only the
    // version in the signed comment gives it away. In the swap, the signature is good for 1.4.0
    // but other bytes are served.
    const refusal cases[] = {
        {"a bad signature", stranger.sign(m_package, bound("1.4.0")), m_package,
         "the update was signed with another key"},
        {"an older signed release replayed as 1.4.0", m_maker.sign(old_package, bound("1.2.0")), old_package,
         "the update's signature is for another version than 1.4.0"},
        {"a package swapped under a good signature", m_maker.sign(m_package, bound("1.4.0")), old_package,
         "the update's signature does not match the package"},
    };
    for (const auto& c : cases) {
        publish("1.4.0", c.signature, c.served);
        auto made = updater::build(settings(), m_http);
        auto found = made->check();
        // The check passes in all three cases, as the signature is judged only once the package
        // has been downloaded.
        ASSERT_TRUE(found && found->has_value()) << c.name;
        auto package = made->download(**found);
        ASSERT_FALSE(package) << c.name;
        EXPECT_EQ(package.error(), c.error) << c.name;
    }
}

TEST_F(updater_test, settings_that_cannot_serve_and_network_failures_are_errors) {
    auto no_key = settings();
    no_key.public_key = "c29tZXRoaW5nIGVsc2U=";
    EXPECT_EQ(updater::build(no_key, m_http).error(), "the update public key is not a minisign public key");
    auto plain = settings();
    // Only the scheme differs from the valid address, and build itself refuses it, before any
    // request.
    plain.manifest_url = "http://releases.example/desktop/latest.json";
    EXPECT_EQ(updater::build(plain, m_http).error(),
              "refused to fetch http://releases.example/desktop/latest.json: updates come over HTTPS only");

    m_network.fail(manifest_url, "Could not connect to releases.example: Connection refused");
    EXPECT_EQ(updater::build(settings(), m_http)->check().error(),
              "Could not connect to releases.example: Connection refused");
    // 2 << 20 is 2097152 bytes, twice the limit of 1048576. The size has to be what is reported,
    // although the spaces are no manifest either.
    m_network.serve(manifest_url, std::string(2u << 20, ' '));
    EXPECT_EQ(updater::build(settings(), m_http)->check().error(),
              std::string(manifest_url) + " is larger than 1048576 bytes");

    // The package's address must pass too, and a package that is not served fails.
    m_network.serve(manifest_url, manifest("1.4.0", "http://releases.example/h.gz", "s"));
    EXPECT_EQ(updater::build(settings(), m_http)->check().error(),
              "refused to fetch http://releases.example/h.gz: updates come over HTTPS only");
    publish("1.4.0", m_maker.sign(m_package, bound("1.4.0")), m_package);
    // Has to follow publish, which serves this same address; the failure then takes the package's
    // place while the manifest stays good.
    m_network.fail("https://releases.example/halvane-1.4.0.gz",
                   "https://releases.example/halvane-1.4.0.gz answered 403 Forbidden");
    auto made = updater::build(settings(), m_http);
    // The first star takes the optional out of the checked result, the second the release out of
    // the optional.
    EXPECT_EQ(made->download(**made->check()).error(),
              "https://releases.example/halvane-1.4.0.gz answered 403 Forbidden");
}

}  // namespace
}  // namespace halvane::update

// The local asset table and the content security policy of the HTML pages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/local_pages.hpp"
#include "config.hpp"
#include "pages/script_hashes.hpp"

namespace {

using halvane::app::content_security_policy;
using halvane::app::local_asset_for;

const std::string service = "https://*." + std::string(halvane::config::service_domain);

// The whole header is compared as one string, so a changed order, a missing space or an extra
// source fails. Browsers that understand hashes ignore 'unsafe-inline' in script-src once a hash
// is listed, so there only the hashed inline script may run.
TEST(content_security_policy, lists_the_directives_in_order_with_the_page_hash) {
    const std::string hash = "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='";
    EXPECT_EQ(content_security_policy(hash),
              "default-src 'self'; "
              "connect-src " +
                  service +
                  " http://localhost:* http://127.0.0.1:*; "
                  "img-src 'self' data: " +
                  service +
                  "; "
                  "style-src 'self' 'unsafe-inline'; "
                  "script-src 'self' 'unsafe-inline' " +
                  hash);
}

// A reader that hands out a fixed text for each resource path and records
// which paths were asked for.
struct fake_resources {
    std::vector<std::string> asked;
    bool present = true;

    // The returned reader keeps a pointer to this object, so the object must outlive it and stay
    // where it is.
    halvane::app::resource_reader reader() {
        return [this](const std::string& resource_path) -> std::optional<std::string> {
            // The path is recorded before the check for presence, so asked also lists reads that
            // found nothing.
            asked.push_back(resource_path);
            if (!present) {
                return std::nullopt;
            }
            return "bytes of " + resource_path;
        };
    }
};

// One row says what a request path must lead to. The request path and the resource path are
// separate, so a test can tell which of the two reached the reader.
struct asset_case {
    const char* name;
    const char* path;
    const char* resource_path;
    const char* content_type;
    std::string_view script_hash;  // empty: no policy header
};

class served_asset : public testing::TestWithParam<asset_case> {};

// For "/logo.png" the reader must be asked once, for "/app/halvane/pages/logo.png", and the asset
// must carry "bytes of /app/halvane/pages/logo.png". The made-up text proves that the bytes come
// from the reader unchanged.
TEST_P(served_asset, has_its_bytes_type_and_policy) {
    const asset_case& c = GetParam();
    fake_resources resources;
    const auto asset = local_asset_for(c.path, resources.reader());
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(resources.asked, std::vector<std::string>{c.resource_path});
    EXPECT_EQ(asset->bytes, std::string("bytes of ") + c.resource_path);
    EXPECT_EQ(asset->content_type, c.content_type);
    using header = std::pair<std::string, std::string>;
    // The full list is compared, so a page has the policy as its one header and the logo has none.
    std::vector<header> expected_headers;
    if (!c.script_hash.empty()) {
        expected_headers.emplace_back("Content-Security-Policy", content_security_policy(c.script_hash));
    }
    EXPECT_EQ(asset->headers, expected_headers);
}

// A path that is in the table but whose resource cannot be read must give no asset at all, rather
// than one with empty bytes.
TEST_P(served_asset, is_absent_when_the_resource_is_missing) {
    fake_resources resources;
    resources.present = false;
    EXPECT_FALSE(local_asset_for(GetParam().path, resources.reader()).has_value());
}

INSTANTIATE_TEST_SUITE_P(files, served_asset,
                         testing::Values(asset_case{"start_page", "/index.html", "/app/halvane/pages/index.html",
                                                    "text/html; charset=utf-8", halvane::pages::index_script_hash},
                                         asset_case{"offline_page", "/offline.html", "/app/halvane/pages/offline.html",
                                                    "text/html; charset=utf-8", halvane::pages::offline_script_hash},
                                         asset_case{"stopped_page", "/stopped.html", "/app/halvane/pages/stopped.html",
                                                    "text/html; charset=utf-8", halvane::pages::stopped_script_hash},
                                         asset_case{
                                             "logo", "/logo.png", "/app/halvane/pages/logo.png", "image/png", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

class unknown_path : public testing::TestWithParam<const char*> {};

// The empty record shows that an unknown path is turned away before the reader is called, so a
// request cannot choose which resource is read.
TEST_P(unknown_path, is_not_served_and_reads_nothing) {
    fake_resources resources;
    EXPECT_FALSE(local_asset_for(GetParam(), resources.reader()).has_value());
    EXPECT_TRUE(resources.asked.empty());
}

// Paths must match the table exactly. Case, a trailing slash, a query, a doubled slash and ".."
// are not normalised, and the inner resource path is not accepted as a request path either.
INSTANTIATE_TEST_SUITE_P(paths, unknown_path,
                         testing::Values("", "/", "index.html", "/INDEX.HTML", "/index.htm", "/index.html/",
                                         "/index.html?x=1", "/../index.html", "//index.html",
                                         "/app/halvane/pages/index.html", "/pages.gresource.xml"));

TEST(local_page_addresses, lead_to_pages_of_the_table_on_the_local_scheme) {
    using namespace halvane::app;
    const std::string origin = std::string(local_scheme) + "://localhost";
    for (std::string_view url : {start_page_url, offline_page_url}) {
        SCOPED_TRACE(url);
        // This has to hold before the prefix is cut off below: substr throws when the address is
        // shorter than the origin, and a different prefix would leave a meaningless path.
        ASSERT_TRUE(url.starts_with(origin));
        // What follows the origin must be a table path as it stands, such as "/offline.html",
        // since the lookup gets it without further parsing.
        const auto* file = find_local_page_file(url.substr(origin.size()));
        ASSERT_NE(file, nullptr);
        // The asset cases above give a script hash to the HTML pages and none to the logo, so a
        // filled hash shows that the address leads to a page.
        EXPECT_FALSE(file->script_hash.empty());
    }
    EXPECT_EQ(local_pages_host, std::string(local_scheme) + ".localhost");
}

}  // namespace

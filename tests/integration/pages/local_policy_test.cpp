// The content security policy of the local pages, seen from a page served
// on the local scheme: which inline script runs, and where the page may
// connect to.
#include <fstream>
#include <iterator>

#include "app/local_pages.hpp"
#include "app/startup.hpp"
#include "app_fixture.hpp"
#include "pages_test/script_hashes.hpp"
#include "test_paths.hpp"

namespace halvane::testing {
namespace {

// Returns the whole file, read in binary so its bytes are served as staged. A file that cannot be
// opened gives nullopt, while an empty one gives an empty string.
std::optional<std::string> staged_page(const std::string& name) {
    std::ifstream in(std::filesystem::path(paths::staged_pages) / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class pages_local_policy : public app_fixture {
protected:
    // The program's host, serving the test's own pages on the local scheme.
    // Both carry the hash of the first page's script: the second page is
    // that page with its script changed after the hash was taken.
    void SetUp() override {
        app_fixture::SetUp();
        auto options = app::application_options();
        options.assets = [](const std::string& path) -> std::optional<shell::local_asset> {
            if (path != "/pages_script_matches.html" && path != "/pages_script_altered.html") return std::nullopt;
            // Dropping the leading slash keeps the name relative: joined to the staged directory,
            // "/pages_script_matches.html" would count as an absolute path and replace that
            // directory.
            auto bytes = staged_page(path.substr(1));
            if (!bytes) return std::nullopt;
            shell::local_asset asset{std::move(*bytes), "text/html; charset=utf-8", {}};
            asset.headers.emplace_back("Content-Security-Policy",
                                       app::content_security_policy(pages::pages_script_matches_script_hash));
            return asset;
        };
        shell::test_hooks hooks;
        hooks.proxy_url = m_stand_in->proxy_url();
        hooks.accept_any_certificate = true;
        hooks.non_unique = true;
        auto session = shell::start_host_session(std::move(options), std::move(hooks));
        // Stops SetUp here on failure, so that the session below is not dereferenced when there is
        // none.
        ASSERT_TRUE(session) << session.error();
        m_session = std::move(*session);
    }

    // Used both to open the window and to compare with location.href, so the two cannot drift
    // apart.
    static std::string options_url(const std::string& page) { return "halvane://localhost/" + page; }

    // Gives nullptr when the window cannot be built. A page that does not finish loading fails the
    // test too, but its window is still returned. The label is fixed, so one window is to be gone
    // before the next is opened.
    shell::window* open(const std::string& page) {
        shell::window_options options;
        options.label = "policy";
        options.url = options_url(page);
        auto built = host().build_window(std::move(options));
        // EXPECT, not ASSERT: a fatal assertion can only be used in a function returning void,
        // hence the separate check for null.
        EXPECT_TRUE(built) << built.error();
        if (!built) return nullptr;
        auto* window = *built;
        // The first document of a new view is a blank one: wait for the page.
        const std::string loaded = "return location.href === " + nlohmann::json(options_url(page)).dump() +
                                   " && document.readyState === 'complete'";
        EXPECT_TRUE(wait_for([&] {
            // The result arrives as JSON text, so the boolean is compared with "true". No result
            // within 2s counts as not loaded yet and is tried again.
            auto done = try_eval(window, loaded, 2s);
            return done && *done == "true";
        }));
        return window;
    }
};

TEST_F(pages_local_policy, an_inline_script_runs_only_when_its_hash_is_listed) {
    struct row {
        const char* page;
        const char* shown;
    };
    for (const row& r : {row{"pages_script_matches.html", "ran"}, row{"pages_script_altered.html", "not run"}}) {
        SCOPED_TRACE(r.page);
        auto* window = open(r.page);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->url(), std::string("halvane://localhost/") + r.page);
        // The document was complete when open() returned, so an inline script has had its turn:
        // "not run" does not come from reading too early.
        EXPECT_EQ(eval(window, "return document.getElementById('state').textContent"), r.shown);
        window->close();
        // The next row opens its window under the same label.
        ASSERT_TRUE(wait_for([&] { return host().find_window("policy") == nullptr; }));
    }
}

TEST_F(pages_local_policy, a_local_page_connects_to_service_subdomains_and_this_computer_only) {
    const std::string port = std::to_string(m_stand_in->port());
    struct row {
        std::string name;
        std::string origin;
        // Without a port where the origin uses its scheme's default one, as in a Host header.
        std::string host;  // as the stand-in records it
        bool allowed;
    };
    const std::vector<row> rows = {
        {"https subdomain", "https://app.halvane.test", "app.halvane.test", true},
        {"deeper https subdomain", "https://eu.app.halvane.test", "eu.app.halvane.test", true},
        {"localhost", "http://localhost:" + port, "localhost:" + port, true},
        {"127.0.0.1", "http://127.0.0.1:" + port, "127.0.0.1:" + port, true},
        {"bare service domain", "https://halvane.test", "halvane.test", false},
        {"plain http subdomain", "http://app.halvane.test", "app.halvane.test", false},
        {"another site", "https://example.org", "example.org", false},
    };
    auto* window = open("pages_script_matches.html");
    ASSERT_NE(window, nullptr);
    // The listener goes in before the first fetch, since violations raised earlier would be lost.
    // The list gathers those of all rows.
    eval(window, R"JS(
        window.__test_violations = [];
        document.addEventListener("securitypolicyviolation", (e) =>
          window.__test_violations.push({ uri: e.blockedURI, directive: e.effectiveDirective }));
        return true;
    )JS");

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(r.name);
        // The row's index ties a recorded request to its row: the bare service domain, at index 4,
        // asks for /favicon.ico?case=4.
        const std::string url = r.origin + "/favicon.ico?case=" + std::to_string(i);
        // With no-cors an answer without CORS headers still resolves the fetch, and no-store keeps
        // the cache from answering. A network failure rejects just as the policy does, so
        // "refused" alone does not tell which it was.
        auto outcome = eval(window, "try { await fetch(" + nlohmann::json(url).dump() +
                                        ", { mode: 'no-cors', cache: 'no-store' }); return 'answered'; }"
                                        " catch (e) { return 'refused'; }");
        EXPECT_EQ(outcome, r.allowed ? "answered" : "refused");
        auto seen = m_stand_in->requests();
        const bool arrived = std::any_of(seen.begin(), seen.end(), [&](const auto& q) {
            return q["host"] == r.host && q["path"] == "/favicon.ico?case=" + std::to_string(i);
        });
        EXPECT_EQ(arrived, r.allowed) << seen.dump(1);
    }

    // The bare service domain is turned away by the policy itself, not by
    // anything on the way.
    auto refused_by_policy = [&] {
        // Read afresh on each try, as the event may come after the fetch was rejected.
        auto v = eval(window, "return window.__test_violations");
        return std::any_of(v.begin(), v.end(), [](const auto& e) {
            return e["directive"] == "connect-src" &&
                   e["uri"].template get<std::string>().starts_with("https://halvane.test");
        });
    };
    EXPECT_TRUE(wait_for(refused_by_policy, 5s)) << eval(window, "return window.__test_violations").dump(1);
}

}  // namespace
}  // namespace halvane::testing

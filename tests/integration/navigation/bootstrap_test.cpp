// The bootstrap script as pages see it: the globals and classes in every
// window, and the desktop cookie on the service's own pages only.
#include <sqlite3.h>

#include <ctime>

#include "config.hpp"
#include "nav_fixture.hpp"

namespace halvane::testing {
namespace {

const std::string platform_class = "hv-" + std::string(config::platform_name);

class nav_bootstrap : public nav_fixture {
protected:
    // What the bootstrap script left in the window's current page.
    nlohmann::json page_marks(shell::window* window) {
        return eval(window, R"js(
            var cookie = "";
            try { cookie = document.cookie; } catch (error) {}
            return {
              url: window.__HALVANE_URL__, desktop: window.__HALVANE_DESKTOP__, platform: window.__HALVANE_PLATFORM__,
              classes: Array.from(document.documentElement.classList),
              cookie: cookie.split("; ").includes("hv_desktop=1")
            };)js");
    }

    // The stored desktop cookie of a host, read from the program's cookie file.
    nlohmann::json stored_cookie(const std::string& host) {
        auto file = m_home / "data" / std::string(config::app_id) / "webkit" / "cookies.sqlite";
        sqlite3* db = nullptr;
        nlohmann::json row;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* query = nullptr;
            const char* sql =
                "SELECT value, path, expiry, isSecure, isHttpOnly, sameSite FROM moz_cookies WHERE name = 'hv_desktop' "
                "AND host = ?";
            if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(query, 1, host.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(query) == SQLITE_ROW) {
                    row = {{"value", reinterpret_cast<const char*>(sqlite3_column_text(query, 0))},
                           {"path", reinterpret_cast<const char*>(sqlite3_column_text(query, 1))},
                           {"expiry", sqlite3_column_int64(query, 2)},
                           {"secure", sqlite3_column_int(query, 3)},
                           {"http_only", sqlite3_column_int(query, 4)},
                           {"same_site", sqlite3_column_int(query, 5)}};
                }
            }
            sqlite3_finalize(query);
        }
        sqlite3_close(db);
        return row;
    }

    // The Cookie header of the last request the stand-in saw for a path.
    std::string cookie_sent_for(const std::string& path) {
        std::string cookie = "<no request>";
        for (const auto& r : m_stand_in->requests())
            if (r["path"] == path) cookie = r["cookie"];
        return cookie;
    }
};

TEST_F(nav_bootstrap, marks_every_page_of_every_window_and_leaves_the_cookie_on_service_pages_only) {
    struct row {
        const char* name;
        bool in_popup;
        std::string url;
        bool cookie;
    };
    const row rows[] = {
        {"embedded page", false, "halvane://localhost/offline.html", false},
        {"service page", false, page(service_base, "nav_plain.html"), true},
        {"another subdomain of the service", false, page("https://give.halvane.test", "nav_plain.html"), true},
        {"outside site", false, page("https://outside.example", "nav_plain.html"), false},
        {"look-alike host", false, page("https://evilhalvane.test", "nav_plain.html"), false},
        {"page that builds its root element late", false, page(service_base, "nav_late_root.html"), true},
        {"service page in a popup", true, page(service_base, "nav_popup.html"), true},
        {"payment page in a popup", true, page("https://checkout.stripe.com", "nav_popup.html"), false},
    };
    ASSERT_NO_FATAL_FAILURE(start_signed_out());
    int popups = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::string label = "main";
        if (r.in_popup) {
            label = "popup-" + std::to_string(popups++);
            EXPECT_EQ(eval(main_window(), "return window.open(" + nlohmann::json(r.url).dump() + ") !== null"), true);
            ASSERT_TRUE(wait_for_page(label, r.url));
        } else {
            ASSERT_NO_FATAL_FAILURE(show_in_main(r.url));
        }
        auto* window = host().find_window(label);
        if (r.url.ends_with("nav_late_root.html")) {
            // The page throws its first root element away and writes a new one.
            ASSERT_TRUE(wait_for([&] {
                auto title = try_eval(window, "return document.title", 2s);
                return title && *title == "\"Late root built\"";
            }));
        }
        auto marks = page_marks(window);
        EXPECT_EQ(marks["url"], config::base_url);
        EXPECT_EQ(marks["desktop"], true);
        EXPECT_EQ(marks["platform"], config::platform_name);
        EXPECT_EQ(marks["classes"], nlohmann::json({"hv-desktop", platform_class}));
        EXPECT_EQ(marks["cookie"], r.cookie);
    }
}

TEST_F(nav_bootstrap, the_service_receives_the_cookie_with_its_attributes) {
    ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
    const auto written = std::time(nullptr);

    // The next request of the page carries it, also outside the page's own path.
    m_stand_in->clear();
    eval(main_window(), "await fetch('/admin'); return true");
    EXPECT_EQ(cookie_sent_for("/admin"), "hv_desktop=1");

    // Kept for a year, for the whole host, over TLS only, same-site lax, and
    // readable by the page.
    auto stored = stored_cookie("app.halvane.test");
    ASSERT_FALSE(stored.is_null()) << "no desktop cookie stored";
    EXPECT_EQ(stored["value"], "1");
    EXPECT_EQ(stored["path"], "/");
    EXPECT_NEAR(stored["expiry"].get<double>(), static_cast<double>(written + 31536000), 600.0);
    EXPECT_EQ(stored["secure"], 1);
    EXPECT_EQ(stored["http_only"], 0);
    EXPECT_EQ(stored["same_site"], 1);  // lax

    // A plain http request to the same host goes without it.
    m_stand_in->clear();
    ASSERT_NO_FATAL_FAILURE(show_in_main(page("http://app.halvane.test", "nav_plain.html")));
    EXPECT_EQ(cookie_sent_for("/pages/nav_plain.html"), "");
}

}  // namespace
}  // namespace halvane::testing

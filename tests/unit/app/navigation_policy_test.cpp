/*
 * Checks the rules that sort addresses: where a navigation, a new window or an opened link goes,
 * which pages may start sound by themselves, and when a window shows its location bar. Most checks
 * walk a table, pass each row's address to one decision function and compare the answer with the
 * row. They use the fixed policy below or a changed copy of it, except for the test of the
 * compiled-in settings, which passes no policy and builds its addresses from the configuration.
 */
#include "app/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "config.hpp"

namespace halvane::app {
namespace {

// Two outside entries: a payment domain and a sign-in subdomain of a large
// account provider (whose other hosts stay outside).
constexpr std::array<std::string_view, 2> outside_hosts{"stripe.com", "accounts.google.com"};

// The values are written out instead of taken from the configuration, so the routes expected in
// the tables hold whatever addresses a build is given.
const address_policy policy{
    .base_url = "https://web.halvane.app",
    .service_domain = "halvane.app",
    .allowed_outside_hosts = outside_hosts,
    .local_scheme = "halvane",
    .local_pages_host = "halvane.localhost",
};

// One row of the table below; name goes to SCOPED_TRACE, so a failure tells which row it came
// from.
struct navigation_case {
    const char* name;
    std::string_view address;
    navigation_route expected;
};

TEST(navigation_policy, navigations) {
    using enum navigation_route;
    // Schemes are matched without regard to case, as the HALVANE and MAILTO rows show. Four
    // schemes go to the system, and a scheme that no rule names, such as ftp or intent, is refused
    // and not handed on. An empty address and a text without a scheme are refused as well.
    const navigation_case cases[] = {
        {"service_page", "https://web.halvane.app/admin", allow},
        // No host test applies to a window's own navigations.
        {"outside_https", "https://example.org/", allow},
        {"outside_http", "http://example.org/", allow},
        {"blank", "about:blank", allow},
        {"data", "data:text/html,<p>hi</p>", allow},
        {"blob", "blob:https://web.halvane.app/5f0c", allow},
        {"embedded_page", "halvane://localhost/offline.html", allow},
        {"embedded_page_upper_case_scheme", "HALVANE://localhost/index.html", allow},
        {"mailto", "mailto:office@example.org", system},
        {"tel", "tel:+4712345678", system},
        {"sms", "sms:+4712345678", system},
        {"whatsapp", "whatsapp://send?text=hi", system},
        {"upper_case_mailto", "MAILTO:office@example.org", system},
        {"javascript", "javascript:alert(1)", refuse},
        {"file", "file:///etc/passwd", refuse},
        {"ftp", "ftp://example.org/", refuse},
        {"other_app_scheme", "intent://scan#Intent;end", refuse},
        {"empty", "", refuse},
        {"not_an_address", "no address", refuse},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decide_navigation(row.address, policy), row.expected);
    }
}

struct new_window_case {
    const char* name;
    std::string_view address;
    new_window_route expected;
};

// New windows follow stricter rules than navigations: the host now decides between popup and
// system, and data and blob addresses, which a window may navigate to, are refused. The empty
// address goes the other way: refused as a navigation, it opens a popup here, like about:blank.
TEST(navigation_policy, new_windows) {
    using enum new_window_route;
    const new_window_case cases[] = {
        {"base_host", "https://web.halvane.app/pay", popup},
        {"base_host_upper_case", "https://WEB.Halvane.APP/pay", popup},
        {"other_service_subdomain", "https://give.halvane.app/", popup},
        {"bare_service_domain", "https://halvane.app/", popup},
        {"service_over_http", "http://web.halvane.app/", popup},
        {"service_look_alike_without_dot", "https://evilhalvane.app/", system},
        {"service_domain_as_prefix", "https://halvane.app.evil.test/", system},
        {"service_name_in_credentials", "https://web.halvane.app@evil.test/", system},
        {"localhost_any_port", "http://localhost:5173/", popup},
        {"localhost_upper_case", "http://LOCALHOST/", popup},
        {"local_pages_host", "http://halvane.localhost/index.html", popup},
        {"local_pages_host_https", "https://halvane.localhost/index.html", popup},
        {"loopback_address_is_outside", "http://127.0.0.1:8080/", system},
        {"payment_domain", "https://stripe.com/", popup},
        {"payment_subdomain", "https://checkout.stripe.com/c/pay", popup},
        {"payment_subdomain_upper_case", "https://CHECKOUT.STRIPE.COM/", popup},
        {"payment_look_alike_without_dot", "https://notstripe.com/", system},
        {"payment_domain_as_prefix", "https://stripe.com.evil.test/", system},
        {"sign_in_subdomain", "https://accounts.google.com/o/oauth2/auth", popup},
        {"sign_in_provider_other_host", "https://google.com/", system},
        {"outside_https", "https://example.org/", system},
        {"outside_http", "http://example.org/", system},
        {"blank", "about:blank", popup},
        {"empty_is_blank", "", popup},
        {"embedded_page", "halvane://localhost/offline.html", popup},
        {"data", "data:text/html,<script>opener.x()</script>", refuse},
        {"blob", "blob:https://web.halvane.app/5f0c", refuse},
        {"mailto", "mailto:office@example.org", system},
        {"tel", "tel:+4712345678", system},
        {"sms", "sms:+4712345678", system},
        {"whatsapp", "whatsapp://send?text=hi", system},
        {"javascript", "javascript:alert(1)", refuse},
        {"file", "file:///etc/passwd", refuse},
        {"ftp", "ftp://example.org/", refuse},
        {"not_an_address", "no address", refuse},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decide_new_window(row.address, policy), row.expected);
    }
}

TEST(navigation_policy, empty_outside_entry_admits_nothing) {
    constexpr std::array<std::string_view, 2> with_empty{"", "stripe.com"};
    // Works on a copy, so the policy that the other tests share stays as it is.
    address_policy lenient = policy;
    lenient.allowed_outside_hosts = with_empty;
    // A host ending in a dot would otherwise "end with a dot and the empty domain".
    EXPECT_EQ(decide_new_window("https://example./", lenient), new_window_route::system);
    // The empty entry is passed over without ending the search: the entry after it still admits
    // its subdomains.
    EXPECT_EQ(decide_new_window("https://pay.stripe.com/", lenient), new_window_route::popup);
}

TEST(navigation_policy, compiled_in_settings) {
    const std::string base{config::base_url};
    // With no policy argument, the function decides by the settings compiled into the program.
    EXPECT_EQ(decide_new_window(base + "/admin"), new_window_route::popup);
    EXPECT_EQ(decide_new_window(std::string{"https://other."} + std::string{config::service_domain}),
              new_window_route::popup);
    EXPECT_EQ(decide_new_window(std::string{local_scheme} + "://localhost/index.html"), new_window_route::popup);
    EXPECT_EQ(decide_new_window(std::string{"http://"} + std::string{local_pages_host} + "/"), new_window_route::popup);
    // Each configured host is tried three ways. For stripe.com, the host itself and pay.stripe.com
    // open a popup, while xstripe.com, with no dot before the entry, is another domain and goes to
    // the system.
    for (const auto host : config::allowed_outside_hosts) {
        if (host.empty()) continue;  // admits nothing; see empty_outside_entry_admits_nothing
        SCOPED_TRACE(host);
        EXPECT_EQ(decide_new_window("https://" + std::string{host} + "/"), new_window_route::popup);
        EXPECT_EQ(decide_new_window("https://pay." + std::string{host} + "/"), new_window_route::popup);
        EXPECT_EQ(decide_new_window("https://x" + std::string{host} + "/"), new_window_route::system);
    }
}


TEST(navigation_policy, a_link_the_user_opens_goes_where_a_click_on_it_goes) {
    struct row {
        const char* name;
        const char* link;
        const char* page;
        link_route expected;
    };
    // The page that holds the link counts as well as the policy: a link to example.org opens a new
    // window from the web app but stays in the window when the page is on example.org already.
    // Mail addresses stay in the window at this step because the navigation that follows is
    // decided by decide_navigation, which sends them to the system.
    const row rows[] = {
        {"the web app", "https://web.halvane.app/people", "https://web.halvane.app/admin", link_route::in_window},
        {"another subdomain", "https://eu.halvane.app/x", "https://web.halvane.app/admin", link_route::in_window},
        {"an outside site", "https://example.org/notes", "https://web.halvane.app/admin", link_route::new_window},
        {"a look-alike", "https://web.halvane.app.evil.test/", "https://web.halvane.app/", link_route::new_window},
        {"the outside page's own host", "https://example.org/b", "https://example.org/a", link_route::in_window},
        {"a local page", "halvane://localhost/offline.html", "https://web.halvane.app/", link_route::in_window},
        {"a mail address, which the navigation rules hand on", "mailto:office@example.org",
         "https://web.halvane.app/", link_route::in_window},
        {"an outside site from a local page", "http://example.org/", "halvane://localhost/index.html",
         link_route::new_window},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(route_link(r.link, r.page, policy), r.expected);
    }
}

// Media with sound start by themselves on the web app's own pages only: an
// allowed payment service is admitted in a popup, not given the projector's
// sound.
TEST(navigation_policy, only_the_web_apps_own_pages_start_sound_by_themselves) {
    // The service's domain is enough, so subdomains and plain http count as the web app, and so do
    // local pages. Being admitted as a popup is not: checkout.stripe.com and about:blank both get
    // one in the new_windows table, yet neither may start sound here.
    const std::pair<std::string_view, bool> rows[] = {
        {"https://web.halvane.app/present/audience", true},
        {"https://eu.halvane.app/media/clip.mp4", true},
        {"http://web.halvane.app/", true},
        {"halvane://localhost/index.html", true},
        {"https://checkout.stripe.com/pay", false},
        {"https://halvane.app.evil.test/", false},
        {"https://example.org/video", false},
        {"about:blank", false},
        {"data:text/html,<video autoplay>", false},
        {"", false},
    };
    for (const auto& [address, allowed] : rows) {
        SCOPED_TRACE(address);
        EXPECT_EQ(may_autoplay_with_sound(address, policy), allowed);
    }
}


TEST(navigation_policy, the_location_bar_shows_where_a_window_is_off_the_web_app) {
    struct row {
        const char* name;
        const char* origin;
        bool shown;
        bool not_secure;
    };
    // Whether the bar is shown and whether it warns are separate answers. Of these rows only plain
    // http is marked as not secure; an https site elsewhere and the opaque origin "null" show the
    // bar without the mark.
    const row rows[] = {
        {"the web app", "https://web.halvane.app", false, false},
        {"another subdomain of the service", "https://eu.halvane.app", false, false},
        {"a local page", "halvane://localhost", false, false},
        {"a sign-in page elsewhere", "https://sign-in.evil.test", true, false},
        {"an allowed payment service", "https://checkout.stripe.com", true, false},
        {"plain http", "http://example.org:8080", true, true},
        {"an opaque origin", "null", true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto bar = location_bar_for(r.origin, true, policy);
        ASSERT_EQ(bar.has_value(), r.shown);
        // Rows without a bar end here, since the checks below read through the optional.
        if (!bar) continue;
        EXPECT_EQ(bar->origin, r.origin);
        EXPECT_EQ(bar->not_secure, r.not_secure);
        EXPECT_EQ(bar->button, back_to_halvane);
        // The second argument decides the button: true gives back_to_halvane and false an empty
        // text, while the bar itself is still there for the same origin.
        EXPECT_EQ(location_bar_for(r.origin, false, policy)->button, "") << "a popup shows the host only";
    }
}

}  // namespace
}  // namespace halvane::app

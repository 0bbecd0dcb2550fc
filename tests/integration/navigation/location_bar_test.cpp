// Every window shows where it is once it is off the web app: a page that
// took the main window elsewhere cannot pass for the web app, and the way
// back is one click.
#include "nav_fixture.hpp"

namespace halvane::testing {
namespace {

class nav_location_bar : public nav_fixture {
protected:
    // Waits until the window's bar shows `host` ("" once it has gone).
    bool bar_shows(const std::string& label, const std::string& host) {
        return wait_for([&] {
            const auto bar = location_bar(label);
            return host.empty() ? !bar || bar->host.empty() : bar && bar->host == host;
        });
    }
};

TEST_F(nav_location_bar, a_popup_that_sends_the_main_window_away_leaves_it_showing_where_it_is) {
    ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
    EXPECT_FALSE(location_bar("main").has_value()) << "none on the web app";
    eval(main_window(), "window.open('https://checkout.stripe.com/pages/nav_popup.html'); return true");
    ASSERT_TRUE(wait_for_page("popup-0", "https://checkout.stripe.com/pages/nav_popup.html"));
    // A popup on a payment service shows its host, and nothing to press.
    ASSERT_TRUE(bar_shows("popup-0", "checkout.stripe.com"));
    EXPECT_EQ(location_bar("popup-0")->bold, "stripe.com");
    EXPECT_EQ(location_bar("popup-0")->button, "");

    const std::string away = "https://sign-in.evil-church.org/pages/nav_plain.html";
    eval(host().find_window("popup-0"), "opener.location = " + nlohmann::json(away).dump() + "; return true");
    ASSERT_TRUE(wait_for_page("main", away));
    ASSERT_TRUE(bar_shows("main", "sign-in.evil-church.org"));
    auto bar = *location_bar("main");
    EXPECT_EQ(bar.bold, "evil-church.org");
    EXPECT_FALSE(bar.not_secure);
    EXPECT_EQ(bar.button, "Back to Halvane");

    bar.press();
    EXPECT_TRUE(wait_for_url(main_window(), [](const std::string& url) { return url.starts_with(service_base); }));
    EXPECT_TRUE(bar_shows("main", ""));
}

TEST_F(nav_location_bar, a_page_over_plain_http_is_not_secure_and_a_page_it_writes_counts_as_its_own) {
    ASSERT_NO_FATAL_FAILURE(start_signed_out());
    const std::string plain = "http://plain.example:" + std::to_string(m_stand_in->port()) + "/pages/nav_plain.html";
    ASSERT_NO_FATAL_FAILURE(show_in_main(plain));
    ASSERT_TRUE(bar_shows("main", "plain.example"));
    EXPECT_TRUE(location_bar("main")->not_secure);

    // A document that a page of the web app writes into a blank window is the
    // web app's: no bar.
    ASSERT_NO_FATAL_FAILURE(show_in_main(page(service_base, "nav_plain.html")));
    ASSERT_TRUE(bar_shows("main", ""));
    eval(main_window(), "const w = window.open(''); w.document.write('<p>Receipt</p>'); return true");
    ASSERT_TRUE(wait_for([&] { return host().find_window("popup-0") != nullptr; }));
    wait_for([] { return false; }, 1s);
    EXPECT_FALSE(location_bar("popup-0").has_value() && !location_bar("popup-0")->host.empty());
}

}  // namespace
}  // namespace halvane::testing

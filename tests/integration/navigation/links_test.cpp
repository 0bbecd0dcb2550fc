// Clicks on links in the main window: outside sites and the mail and
// telephone links go to the system, the service's own pages stay in the window.
#include "nav_fixture.hpp"

namespace halvane::testing {
namespace {

class nav_links : public nav_fixture {
protected:
    bool still_on_links_page() {
        return eval(main_window(), "return window.links_page === true && location.href") == links_page;
    }
    const std::string links_page = page(service_base, "nav_links.html");
};

TEST_F(nav_links, each_click_goes_where_its_link_belongs) {
    struct row {
        const char* name;
        const char* element;     // the id of the element clicked
        std::string system;      // handed to the system; empty when nothing is
        std::string lands_on;    // where the main window ends up; empty: it stays
        std::string popup = {};  // the page a popup window opens on, if any
    };
    const row rows[] = {
        {"outside https site", "outside", "https://outside.example/pages/nav_plain.html", ""},
        {"same host", "same_host", "", service_base + "/admin"},
        {"another subdomain of the service", "subdomain", "", "https://give.halvane.test/login"},
        {"mail address", "mailto", "mailto:office@example.org", ""},
        {"telephone number", "tel", "tel:+15550100", ""},
        {"link whose click the page cancelled", "cancelled_text", "", ""},
        {"same host with a new-window target", "new_window", "", "", page(service_base, "nav_popup.html")},
    };
    ASSERT_NO_FATAL_FAILURE(start_signed_out());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(show_in_main(links_page));
        forget_opened();
        eval(main_window(), std::string("document.getElementById('") + r.element + "').click(); return true");
        if (!r.system.empty()) {
            EXPECT_TRUE(wait_for([&] { return !opened_with_system().empty(); }));
            EXPECT_EQ(opened_with_system(), std::vector{r.system});
        }
        if (!r.lands_on.empty()) {
            EXPECT_TRUE(wait_for_page("main", r.lands_on));
            EXPECT_TRUE(opened_with_system().empty());
        } else {
            // A click that was not turned into a navigation has had all its
            // effects once the click has run; a refused one once the system
            // has the address.
            EXPECT_TRUE(still_on_links_page());
        }
        if (r.popup.empty())
            EXPECT_EQ(host().find_window("popup-0"), nullptr);
        else
            EXPECT_TRUE(wait_for_page("popup-0", r.popup));
    }
}

TEST_F(nav_links, a_script_may_take_the_main_window_to_an_outside_site) {
    ASSERT_NO_FATAL_FAILURE(start_on(links_page));
    const std::string outside = page("https://outside.example", "nav_plain.html");
    eval(main_window(), "location.href = " + nlohmann::json(outside).dump() + "; return true");
    EXPECT_TRUE(wait_for_page("main", outside));
    EXPECT_TRUE(opened_with_system().empty());
}

}  // namespace
}  // namespace halvane::testing

// Pages asking for new windows: popups of the program, numbered from one
// counter, linked to their opener; everything else goes to the system or
// nowhere.
#include <fstream>
#include <map>
#include <sstream>

#include "nav_fixture.hpp"

namespace halvane::testing {
namespace {

class nav_popups : public nav_fixture {
protected:
    // Runs window.open in the main window's page; true when the page got a window.
    bool open_from_main(const std::string& address_expression, const std::string& features = "") {
        // The address is pasted into the script as it stands, so callers pass a quoted literal or
        // an expression such as URL.createObjectURL(...); the features are plain text and are
        // quoted here. The window is kept in window.last_popup, so that a later script can post to
        // it; the next call overwrites it.
        auto opened = eval(main_window(), "window.last_popup = window.open(" + address_expression + ", '_blank', " +
                                              nlohmann::json(features).dump() + "); return window.last_popup !== null");
        return opened == true;
    }

    // Callers compare the result with a braced JSON value, which is an array of one element, so a
    // second message would fail the comparison as well as a missing one.
    nlohmann::json received(shell::window* window) { return eval(window, "return window.received"); }

    // Every file of the download folder with its content.
    std::map<std::string, std::string> downloads() {
        std::map<std::string, std::string> out;
        std::error_code ec;
        // With the error code, a folder that does not exist gives an empty map instead of an
        // exception. A file still being written is returned with what it holds so far, so callers
        // poll.
        for (const auto& entry : std::filesystem::directory_iterator(m_home / "Downloads", ec)) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            out[entry.path().filename().string()] = text.str();
        }
        return out;
    }

    // The whole path must match, query included, as in "/download/report.pdf?after_ms=1500".
    bool requested(const std::string& path) {
        for (const auto& request : m_stand_in->requests())
            if (request["path"] == path) return true;
        return false;
    }
};

TEST_F(nav_popups, service_pages_open_numbered_popups_that_talk_with_their_opener) {
    ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
    const std::string popup_page = page(service_base, "nav_popup.html");

    ASSERT_TRUE(open_from_main(nlohmann::json(popup_page).dump()));
    // No wait is needed here: the window is registered by the time window.open has returned to the
    // page.
    auto* popup = host().find_window("popup-0");
    ASSERT_NE(popup, nullptr);
    // This is the title before the page's own arrives; the wait further down sees it replaced by
    // "Popup page".
    EXPECT_EQ(popup->title(), "Halvane");
    ASSERT_TRUE(wait_for_page("popup-0", popup_page));
    EXPECT_TRUE(wait_for([&] { return popup->title() == "Popup page"; }));

    // The popup greets its opener on load; the opener answers through the
    // window that window.open gave it.
    EXPECT_TRUE(wait_for([&] { return received(main_window()) == nlohmann::json{"hello from the popup"}; }));
    eval(main_window(), "window.last_popup.postMessage('hello from the opener', '*'); return true");
    EXPECT_TRUE(wait_for([&] { return received(popup) == nlohmann::json{"hello from the opener"}; }));
    EXPECT_EQ(eval(popup, "return window.opener !== null && window.opener.location.href"),
              page(service_base, "nav_plain.html"));

    // The first popup is still open, so the second must get a label of its own, popup-1.
    ASSERT_TRUE(open_from_main(nlohmann::json(popup_page).dump()));
    EXPECT_NE(host().find_window("popup-1"), nullptr);
    EXPECT_TRUE(wait_for_page("popup-1", popup_page));
    EXPECT_TRUE(opened_with_system().empty());
}

TEST_F(nav_popups, each_request_goes_where_its_address_belongs) {
    // A popup gives the page a window; with the other two routes window.open returns null, and
    // they differ only in whether the system receives an address.
    enum class route { popup, system, nothing };
    struct row {
        const char* name;
        std::string address;  // a script expression
        route expected;
        std::string system_url = {};
    };
    // All rows run in one program and their popups stay open. The first three take popup-0 to
    // popup-2, so each later row checks that popup-3 does not appear. The upper-case look-alike is
    // expected in lower case because parsing an address lowers its host.
    const row rows[] = {
        {"subdomain of an allowed payment domain", "'https://checkout.stripe.com/pages/nav_popup.html'", route::popup},
        {"service host in upper case", "'https://APP.HALVANE.TEST/pages/nav_popup.html'", route::popup},
        {"blank page", "'about:blank'", route::popup},
        {"look-alike host without the dot", "'https://evilhalvane.test/pay'", route::system,
         "https://evilhalvane.test/pay"},
        {"look-alike host in upper case", "'https://EVILHALVANE.TEST/pay'", route::system,
         "https://evilhalvane.test/pay"},
        {"outside site", "'https://outside.example/'", route::system, "https://outside.example/"},
        {"mail address", "'mailto:office@example.org'", route::system, "mailto:office@example.org"},
        {"blob address", "URL.createObjectURL(new Blob(['<p>made here</p>'], {type: 'text/html'}))", route::nothing},
        {"data address", "'data:text/html,<p>made here</p>'", route::nothing},
    };
    ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
    int popups = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Without this, an address handed over for an earlier row would count against this one.
        forget_opened();
        // The new-window decision is made while window.open runs, so its
        // outcome is known when the script returns.
        const bool got_window = open_from_main(r.address);
        EXPECT_EQ(got_window, r.expected == route::popup);
        // This is the label the next popup would take; the count rises only when a row is expected
        // to open one.
        const std::string next_label = "popup-" + std::to_string(popups);
        if (r.expected == route::popup) {
            EXPECT_NE(host().find_window(next_label), nullptr);
            ++popups;
        } else {
            EXPECT_EQ(host().find_window(next_label), nullptr);
        }
        // The whole list is compared, so an address handed over twice fails too, and an empty
        // system_url demands that nothing was handed over.
        auto expected_system = r.system_url.empty() ? std::vector<std::string>{} : std::vector{r.system_url};
        EXPECT_EQ(opened_with_system(), expected_system);
    }
    EXPECT_EQ(main_window()->url(), page(service_base, "nav_plain.html"));
}

TEST_F(nav_popups, a_popup_opens_at_the_size_and_place_the_page_asks_for) {
    ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
    const std::string popup_page = page(service_base, "nav_popup.html");
    ASSERT_TRUE(open_from_main(nlohmann::json(popup_page).dump(), "width=520,height=380,left=140,top=110"));
    ASSERT_TRUE(wait_for_page("popup-0", popup_page));
    auto* popup = host().find_window("popup-0");
    // The position may settle after the page has loaded, hence the wait. The same comparison
    // follows as an EXPECT_EQ because a failed wait would not print the actual values.
    EXPECT_TRUE(wait_for([&] { return popup->position() == shell::point{140, 110}; }));
    EXPECT_EQ(popup->position(), (shell::point{140, 110}));
    // The page's viewport is what the page asked for.
    EXPECT_TRUE(wait_for([&] { return eval(popup, "return [innerWidth, innerHeight]") == nlohmann::json{520, 380}; }));
    EXPECT_EQ(eval(popup, "return [innerWidth, innerHeight]"), (nlohmann::json{520, 380}));
}

TEST_F(nav_popups, a_popup_that_closes_itself_right_after_following_a_link_lets_the_load_end) {
    struct row {
        const char* name;
        std::string link;   // followed by the popup, which closes itself 0.4 s after the click
        bool waits_hidden;  // the server's answer comes after the close
        std::map<std::string, std::string> downloads_after;  // the whole folder
    };
    const std::map<std::string, std::string> users_own{{"report.pdf", "the user's own report"}};
    // The export row has to come last: its file stays in the folder, and the rows before it expect
    // the user's report alone. The name report.pdf is taken, so the download must become "report
    // (1).pdf" and leave the user's file untouched.
    const row rows[] = {
        {"a link within the page", "#end", false, users_own},
        {"a page answered 1.5 s later", "/pages/nav_plain.html?after_ms=1500", true, users_own},
        {"an export answered 1.5 s later",
         "/download/report.pdf?after_ms=1500",
         true,
         {{"report.pdf", "the user's own report"}, {"report (1).pdf", "content of report.pdf"}}},
    };
    ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
    std::filesystem::create_directories(m_home / "Downloads");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // first popup opens.
    std::ofstream(m_home / "Downloads" / "report.pdf") << "the user's own report";
    int popups = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        m_stand_in->clear();
        // Numbers are not reused: the popup of the row before has closed, yet this one takes the
        // next label, so the three rows use popup-0, popup-1 and popup-2.
        const std::string label = "popup-" + std::to_string(popups++);
        // The link is encoded so that its own ? or # stays inside the "to" parameter; a bare
        // "#end" would become the fragment of the outer address.
        ASSERT_TRUE(open_from_main("'/pages/nav_link_then_close.html?to=' + encodeURIComponent(" +
                                   nlohmann::json(r.link).dump() + ")"));
        ASSERT_NE(host().find_window(label), nullptr);
        // The close comes 0.4 s after the click and the answer after 1.5 s, which leaves about a
        // second to see the window hidden but still present. A link within the page sends no
        // request, so there is nothing to wait for.
        if (r.waits_hidden) {
            // The page's close hides the popup at once; the window itself
            // stays until the answer has come.
            ASSERT_TRUE(wait_for([&] { return requested(r.link); }));
            ASSERT_TRUE(wait_for([&] {
                auto* popup = host().find_window(label);
                // A window that is already gone ends the wait too, so the check after it reports
                // the early close instead of a timeout here.
                return !popup || !popup->is_visible();
            }));
            EXPECT_NE(host().find_window(label), nullptr) << "closed before the answer came";
        }
        EXPECT_TRUE(wait_for([&] { return host().find_window(label) == nullptr; }));
        // For the export this also waits until the content is complete, since names and contents
        // are compared together.
        EXPECT_TRUE(wait_for([&] { return downloads() == r.downloads_after; })) << nlohmann::json(downloads()).dump();
    }
    EXPECT_EQ(main_window()->url(), page(service_base, "nav_plain.html"));
}

}  // namespace
}  // namespace halvane::testing

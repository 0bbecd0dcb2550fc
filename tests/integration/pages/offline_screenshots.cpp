// Screenshots of the offline check-in page for a person to look at, in the
// appearance the environment selects: the check-in list with a person checked
// in and the banner of a network that is back, the visitor form, the waiting
// list, and the unavailable card. Run by screenshot.sh; not a test.
#include "offline_page.hpp"
#include "screenshot_file.hpp"

namespace halvane::testing {
namespace {

class offline_page_screenshots : public offline_page_fixture {
protected:
    void shot(const std::string& name) {
        // Let the last changes reach the screen.
        wait_for([] { return false; }, 700ms);
        take_screenshot("offline", name);
    }
};

TEST_F(offline_page_screenshots, working_area_and_unavailable_card) {
    start_host();
    json people = json::array({person("p-1", "John", "Smith", "M-1001", "5678"),
                               person("p-2", "José", "Álvarez", "M-1002", "2231"),
                               person("p-3", "Ruth", "Berg", nullptr, "1234"), person("p-4", "Ada", "")});
    for (int n = 1; n <= 90; ++n)
        people.push_back(
            person("p-m" + std::to_string(n), "Member", "Number " + std::to_string(n), "M-2" + std::to_string(n)));
    save_snapshot(
        {{"people", people},
         {"events",
          json::array({{{"id", "e1"}, {"name", "Midweek prayer"}, {"date", wednesday_date}, {"time", "19:00"}},
                       {{"id", "e2"}, {"name", "Sunday worship"}, {"date", "2026-12-20"}, {"time", "10:30"}}})},
         {"event_types", json::array({"Sunday Service", "Midweek Service"})},
         {"generated_at", "2026-12-15T18:00:00Z"}});
    open_offline_page();
    ASSERT_TRUE(wait_until_ready()) << page()->url();
    ASSERT_TRUE(wait_for([&] {
        return eval(page(), "const l = document.querySelector('.logo'); return l.complete && l.naturalWidth > 0") ==
               true;
    }));

    click_check_in("p-3");
    ASSERT_TRUE(wait_for_toast("Ruth checked in"));
    eval(page(), "window.dispatchEvent(new Event('online')); return true");
    ASSERT_TRUE(wait_for(
        [&] { return eval(page(), "return document.getElementById('online').classList.contains('show')") == true; }));
    shot("checkin");

    advance_clock(3000);
    search_for("jo");
    shot("search");

    fill_visitor({{"first_name", "Grace"}, {"last_name", "Mensah"}, {"phone", "555 0101"}});
    shot("visitor");

    eval(page(), "document.querySelector('[data-tab=waiting]').click(); return true");
    shot("waiting");

    // The card after a failed start: the pass has run out.
    ASSERT_TRUE(offline::offline_save_pass(app_data_dir(), run_out_pass(), nullptr));
    eval(page(), "location.reload(); return true");
    ASSERT_TRUE(wait_for([&] {
        return eval(page(), "return !document.getElementById('blocked').classList.contains('hidden')") == true;
    }));
    shot("unavailable");
}

}  // namespace
}  // namespace halvane::testing

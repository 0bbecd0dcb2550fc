// The rules for a page's print request: which route it takes, what the
// print server's word on a printer means, and the guard against a page that
// prints in a loop.
#include "shell/printing.hpp"

#include <gtest/gtest.h>

#include <map>

namespace halvane::shell {
namespace {

// One row of the routing table: the four inputs of route_print and the route they must give.
struct route_case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    window_role role;
    bool document_may;
    bool without_asking;
    bool within_rate;
    print_route expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// route_case. Failures then show the row's name instead of a dump of its bytes.
void PrintTo(const route_case& c, std::ostream* out) { *out << c.name; }

class print_routes : public ::testing::TestWithParam<route_case> {};

TEST_P(print_routes, go_where_the_role_the_document_and_the_setting_say) {
    const auto& c = GetParam();
    EXPECT_EQ(route_print(c.role, c.document_may, print_choice{"", c.without_asking}, c.within_rate), c.expected);
}

// Printing without asking needs the document's permission, the setting and the rate together; the
// rows that drop one of them fall back to the dialog, so a page past the rate is asked about and
// not refused. An output is refused first, even with all three true.
INSTANTIATE_TEST_SUITE_P(
    cases, print_routes,
    ::testing::Values(
        route_case{"web_app_with_the_setting_on", window_role::main, true, true, true, print_route::without_asking},
        route_case{"web_apps_popup_with_the_setting_on", window_role::popup, true, true, true,
                   print_route::without_asking},
        route_case{"web_app_with_the_setting_off", window_role::main, true, false, true, print_route::dialog},
        route_case{"outside_page_with_the_setting_on", window_role::main, false, true, true, print_route::dialog},
        route_case{"outside_popup_with_the_setting_on", window_role::popup, false, true, true, print_route::dialog},
        route_case{"web_app_past_the_rate", window_role::main, true, true, false, print_route::dialog},
        route_case{"output_with_the_setting_on", window_role::output, true, true, true, print_route::refuse},
        route_case{"output_with_the_setting_off", window_role::output, true, false, true, print_route::refuse}),
    [](const auto& info) { return std::string(info.param.name); });

struct state_case {
    const char* name;
    // What the print server told, by attribute name. A missing key stands for an attribute it did
    // not send.
    std::map<std::string, std::string> options;
    bool paused, accepting_jobs, offline, can_print;
};
void PrintTo(const state_case& c, std::ostream* out) { *out << c.name; }

class cups_states : public ::testing::TestWithParam<state_case> {};

TEST_P(cups_states, tell_whether_a_job_would_print) {
    const auto& c = GetParam();
    // The state is read through a lookup function, so a map can take the server's place and no
    // CUPS needs to run. The lookup answers an attribute that was not sent with an empty string.
    const auto state = cups_printer_state("desk", [&](std::string_view key) {
        // The map's default ordering cannot search by string_view, hence the copy into a string.
        const auto found = c.options.find(std::string(key));
        return found == c.options.end() ? std::string() : found->second;
    });
    EXPECT_EQ(state.paused, c.paused);
    EXPECT_EQ(state.accepting_jobs, c.accepting_jobs);
    EXPECT_EQ(state.offline, c.offline);
    EXPECT_EQ(can_print(state), c.can_print);
}

// What is not told counts in the printer's favour: with no attributes at all it accepts jobs and
// can print. The reasons are a comma-separated list whose entries may carry a severity, so
// "media-low-report,offline-report" is offline through its second entry, and so is
// "offline-error". A reason must match as a whole word, which "offlineish" does not.
INSTANTIATE_TEST_SUITE_P(
    cases, cups_states,
    ::testing::Values(
        state_case{"idle", {{"printer-state", "3"}, {"printer-is-accepting-jobs", "true"}, {"printer-state-reasons", "none"}},
                   false, true, false, true},
        state_case{"printing", {{"printer-state", "4"}, {"printer-is-accepting-jobs", "true"}}, false, true, false, true},
        state_case{"paused", {{"printer-state", "5"}, {"printer-state-reasons", "paused"}}, true, true, false, false},
        state_case{"rejecting", {{"printer-state", "3"}, {"printer-is-accepting-jobs", "false"}}, false, false, false,
                   false},
        state_case{"unplugged", {{"printer-state", "3"}, {"printer-state-reasons", "media-low-report,offline-report"}},
                   false, true, true, false},
        state_case{"offline_by_its_driver", {{"printer-state-reasons", "offline-error"}}, false, true, true, false},
        state_case{"a_reason_that_only_begins_alike", {{"printer-state-reasons", "offlineish"}}, false, true, false,
                   true},
        state_case{"nothing_told", {}, false, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(printer_states, a_printer_the_server_does_not_know_cannot_print_and_is_named_by_its_queue) {
    // Left as constructed, the state is that of an unknown printer and cannot print. That differs
    // from the row "nothing_told", where cups_printer_state built the state and a lack of
    // attributes does no harm.
    printer_state missing;
    missing.name = "desk";
    EXPECT_FALSE(can_print(missing));
    EXPECT_EQ(shown_name(missing), "desk");
    EXPECT_EQ(shown_name(printer_state{}), "The printer");
    // The name shown is the description if there is one, then the queue's name, then the general
    // words "The printer". Here the description wins over "desk".
    const auto described = cups_printer_state("desk", [](std::string_view key) {
        return key == "printer-info" ? std::string("Welcome Desk Labels") : std::string();
    });
    EXPECT_EQ(shown_name(described), "Welcome Desk Labels");
}

TEST(printing_notices, have_the_programs_own_words) {
    EXPECT_EQ(not_available_notice("Welcome Desk Labels"),
              "Welcome Desk Labels is not available, so nothing was printed.");
    EXPECT_EQ(printed_notice("Welcome Desk Labels"), "Printed on Welcome Desk Labels.");
}

TEST(print_rates, let_twenty_jobs_go_in_a_minute_and_ask_for_the_next) {
    print_rate rate;
    // An hour past the clock's zero point, so looking back a minute from here still gives a
    // positive time.
    const auto start = print_rate::clock::time_point{} + std::chrono::hours(1);
    // Job n goes at second n, so all of them fall well inside one minute. within() only asks and
    // sent() does the counting; if asking counted too, the limit would be met halfway through this
    // loop.
    for (int job = 0; job < print_rate::jobs_per_minute; ++job) {
        const auto now = start + std::chrono::seconds(job);
        ASSERT_TRUE(rate.within(now)) << "job " << job;
        rate.sent(now);
    }
    EXPECT_FALSE(rate.within(start + std::chrono::seconds(30)));
    // A minute after the first job it is out of the count, and one more may go.
    EXPECT_FALSE(rate.within(start + std::chrono::milliseconds(59'999)));
    // At exactly 60 s the job from second 0 no longer counts, which frees one place. Sending fills
    // it again, and the next place comes free only at 61 s, when the job from second 1 drops out.
    EXPECT_TRUE(rate.within(start + std::chrono::minutes(1)));
    rate.sent(start + std::chrono::minutes(1));
    EXPECT_FALSE(rate.within(start + std::chrono::minutes(1)));
}

}  // namespace
}  // namespace halvane::shell

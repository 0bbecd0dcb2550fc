/*
 * Feeds permission requests to the decision code together with kept answers and an address policy,
 * all passed as plain values, so no window or file is needed. One test sweeps every listed
 * combination of window role, place and kind without answers, and another adds answers for two
 * sites. Both put the same request to decide_permission and permission_state_for, so the state
 * reported for a page cannot drift from the decision it would get. The remaining tests cover the
 * question's wording, the split of notification answers and the names of the kinds.
 */
#include "app/site_permissions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace halvane::app {
namespace {

using shell::permission_kind;
using shell::permission_state;
using shell::window_role;

// With this service domain, eu.halvane.app and halvane.app itself count as the web app beside the
// base host. The list of outside hosts is empty, so no other site is let in through it.
const address_policy policy{
    .base_url = "https://web.halvane.app",
    .service_domain = "halvane.app",
    .allowed_outside_hosts = {},
    .local_scheme = "halvane",
    .local_pages_host = "halvane.localhost",
};

// Kept by hand: a kind missing from this list is not covered by the sweep, and nothing here
// reports the gap.
constexpr std::array every_kind{
    permission_kind::notifications,       permission_kind::camera,        permission_kind::microphone,
    permission_kind::camera_and_microphone, permission_kind::display_capture, permission_kind::device_info,
    permission_kind::geolocation,         permission_kind::pointer_lock,  permission_kind::media_key_system,
    permission_kind::website_data_access, permission_kind::clipboard,     permission_kind::media_plugins,
    permission_kind::other,
};
constexpr std::array every_role{window_role::main, window_role::popup, window_role::output};

struct place {
    const char* name = "";
    const char* top_document = "";
    bool web_app = false;  // the hosted web app's own hosts
};
// The flag is the expected result, set by hand and not worked out from the address. The look-alike
// begins with the base host but belongs to another domain, and the address with credentials is
// refused although its host is the right one.
const place places[] = {
    {"base_host", "https://web.halvane.app/admin/people", true},
    {"service_subdomain", "https://eu.halvane.app/checkin", true},
    {"service_domain_itself", "https://halvane.app/", true},
    {"outside_site", "https://checkout.stripe.com/pay", false},
    {"look_alike", "https://web.halvane.app.evil.example/", false},
    {"credentials_in_address", "https://user:pw@web.halvane.app/", false},
    {"local_page", "halvane://localhost/index.html", false},
    {"blank", "about:blank", false},
    {"data_page", "data:text/html,<p>hi</p>", false},
    {"no_document_yet", "", false},
};

// What the main window's page on the web app gets with no answer yet.
permission_outcome unanswered_outcome(permission_kind kind) {
    // device_info falls under the default here because it follows the answers for the devices:
    // with none kept there is nothing to grant it, and it is not asked for by itself.
    switch (kind) {
        case permission_kind::notifications:
        case permission_kind::camera:
        case permission_kind::microphone:
        case permission_kind::camera_and_microphone: return permission_outcome::ask;
        default: return permission_outcome::deny;
    }
}

// Text makes a failed comparison print "ask" or "deny". Callers compare with EXPECT_STREQ, which
// looks at the characters and not at the pointers.
const char* outcome_name(permission_outcome o) {
    return o == permission_outcome::grant ? "grant" : o == permission_outcome::ask ? "ask" : "deny";
}

TEST(site_permissions, every_kind_in_every_window_and_place_with_no_answers) {
    // 3 roles, 10 places and 13 kinds make 390 cases. Only 12 of them may ask: the main window, on
    // 3 places, for 4 kinds.
    for (const auto role : every_role)
        for (const auto& where : places)
            for (const auto kind : every_kind) {
                SCOPED_TRACE(std::string(where.name) + " role " + std::to_string(static_cast<int>(role)) + " kind " +
                             std::to_string(static_cast<int>(kind)));
                const shell::permission_request request{kind, role, where.top_document};
                // Both conditions are needed: a popup on the web app is refused just as the main
                // window on an outside site is.
                const bool askable = role == window_role::main && where.web_app;
                const auto expected = askable ? unanswered_outcome(kind) : permission_outcome::deny;
                const auto decision = decide_permission(request, {}, policy);
                EXPECT_STREQ(outcome_name(decision.outcome), outcome_name(expected));
                // Without answers nothing can be granted, so prompt and denied are the only states
                // expected.
                EXPECT_EQ(permission_state_for(request, {}, policy),
                          expected == permission_outcome::ask ? permission_state::prompt : permission_state::denied);
            }
}

TEST(site_permissions, answers_are_kept_per_site_and_kind) {
    // A kind has three conditions: true, false, or no entry, which means not asked yet. The second
    // site has no microphone entry, and the rows below rely on that.
    const site_answers answers{
        {"https://web.halvane.app", {{site_permission::notifications, true}, {site_permission::camera, false}}},
        {"https://eu.halvane.app", {{site_permission::camera, true}}},
    };
    struct row {
        const char* name = "";
        permission_kind kind{};
        const char* top_document = "";
        permission_outcome outcome{};
        // Stays empty in rows that grant or deny, which checks that a settled request carries no
        // leftover kinds to ask about.
        std::vector<site_permission> to_ask{};
    };
    using enum permission_outcome;
    // For camera_and_microphone one refusal settles the whole: the first site refused the camera,
    // so the unanswered microphone is not asked for. The second site allowed the camera, so just
    // the microphone is left to ask. Port 8443 finds none of the answers kept for the same host
    // without a port.
    const row rows[] = {
        {"allowed_notifications", permission_kind::notifications, "https://web.halvane.app/a", grant},
        {"refused_camera", permission_kind::camera, "https://web.halvane.app/a", deny},
        {"unanswered_microphone", permission_kind::microphone, "https://web.halvane.app/a", ask,
         {site_permission::microphone}},
        {"both_with_one_refused", permission_kind::camera_and_microphone, "https://web.halvane.app/a", deny},
        {"both_asks_only_what_is_unanswered", permission_kind::camera_and_microphone, "https://eu.halvane.app/",
         ask, {site_permission::microphone}},
        {"another_site_of_the_app_asks_again", permission_kind::notifications, "https://eu.halvane.app/", ask,
         {site_permission::notifications}},
        {"another_port_is_another_site", permission_kind::notifications, "https://web.halvane.app:8443/", ask,
         {site_permission::notifications}},
        {"device_info_with_the_camera", permission_kind::device_info, "https://eu.halvane.app/", grant},
        {"device_info_with_the_camera_refused", permission_kind::device_info, "https://web.halvane.app/", deny},
        {"geolocation_whatever_was_answered", permission_kind::geolocation, "https://web.halvane.app/", deny},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const auto decision = decide_permission({r.kind, window_role::main, r.top_document}, answers, policy);
        EXPECT_STREQ(outcome_name(decision.outcome), outcome_name(r.outcome));
        EXPECT_EQ(decision.to_ask, r.to_ask);
        // The origin is compared only for grant and ask. The dereference needs an address that has
        // an origin, as those of all these rows do.
        if (r.outcome != deny) {
            EXPECT_EQ(decision.origin, *document_origin(r.top_document));
        }
        const auto state = permission_state_for({r.kind, window_role::main, r.top_document}, answers, policy);
        EXPECT_EQ(state, r.outcome == grant ? permission_state::granted
                         : r.outcome == ask ? permission_state::prompt
                                            : permission_state::denied);
        // The same page in a popup or an output gets nothing, answered or not.
        for (const auto role : {window_role::popup, window_role::output}) {
            // Even the rows that expect a grant are refused here, so a kept answer never reaches
            // beyond the main window.
            EXPECT_EQ(decide_permission({r.kind, role, r.top_document}, answers, policy).outcome, deny);
            EXPECT_EQ(permission_state_for({r.kind, role, r.top_document}, answers, policy), permission_state::denied);
        }
    }
}

TEST(site_permissions, questions_name_what_and_the_sites_host) {
    using enum site_permission;
    struct row {
        std::vector<site_permission> kinds{};
        const char* title = "";
        const char* message = "";
    };
    const row rows[] = {
        {{notifications}, "Allow notifications?", "web.halvane.app wants to show notifications."},
        {{camera}, "Allow the camera?", "web.halvane.app wants to use your camera."},
        {{microphone}, "Allow the microphone?", "web.halvane.app wants to use your microphone."},
        {{camera, microphone}, "Allow the camera and microphone?",
         "web.halvane.app wants to use your camera and microphone."},
    };
    for (const auto& r : rows) {
        // The origin carries a port, yet the expected messages show the bare host. Two kinds at
        // once give one question with a joined text, not two questions.
        const auto question = question_for(r.kinds, "https://web.halvane.app:8443");
        EXPECT_EQ(question.title, r.title);
        EXPECT_EQ(question.message, r.message);
    }
}

TEST(site_permissions, new_pages_start_with_the_notification_answers) {
    const site_answers answers{
        {"https://a.halvane.app", {{site_permission::notifications, true}}},
        {"https://b.halvane.app", {{site_permission::notifications, false}, {site_permission::camera, true}}},
        {"https://c.halvane.app", {{site_permission::camera, true}}},
    };
    // The third site answered only for the camera, so it belongs in neither list. The second one's
    // camera grant must not move it to the allowed side, since its notifications were refused.
    const auto split = notification_answers_of(answers);
    EXPECT_EQ(split.allowed, std::vector<std::string>{"https://a.halvane.app"});
    EXPECT_EQ(split.denied, std::vector<std::string>{"https://b.halvane.app"});
}

TEST(site_permissions, kinds_have_the_names_of_the_answers_file) {
    // Going from kind to name and back catches a name that only one of the two functions knows,
    // which would lose answers between writing and reading.
    for (const auto kind : {site_permission::notifications, site_permission::camera, site_permission::microphone})
        EXPECT_EQ(site_permission_named(site_permission_name(kind)), kind);
    // A page can request geolocation, but no answer is kept for it, so its name maps to nothing.
    EXPECT_EQ(site_permission_named("geolocation"), std::nullopt);
}

}  // namespace
}  // namespace halvane::app

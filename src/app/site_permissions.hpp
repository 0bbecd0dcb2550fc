// What a page may ask the engine for (notifications, the camera, the
// microphone, …), in which window, and what the user has answered: one
// policy for every window's permission requests and permission queries.
// Apart from the command permissions (permissions.hpp), which say which
// pages may call native commands.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/navigation_policy.hpp"
#include "shell/window_options.hpp"

namespace halvane::app {

// The kinds that the user answers, once per site.
enum class site_permission { notifications, camera, microphone };

// "notifications", "camera", "microphone": the names in the answers' file.
std::string_view site_permission_name(site_permission kind);
std::optional<site_permission> site_permission_named(std::string_view name);

// The user's answers, by the site's origin ("https://app.halvane.example")
// and kind: true for "Allow", false for "Don't Allow".
using site_answers = std::map<std::string, std::map<site_permission, bool>, std::less<>>;

enum class permission_outcome { grant, deny, ask };

struct permission_decision {
    permission_outcome outcome = permission_outcome::deny;
    // The site that asks (with grant and ask).
    std::string origin{};
    // With ask: the kinds of the request that have no answer yet.
    std::vector<site_permission> to_ask{};
};

// Only the main window's page on the hosted web app's own hosts (the base
// address's host and the service domain) may be asked for notifications,
// the camera and the microphone; device information is granted to a site
// that has the camera or the microphone. Everything else is denied, in
// every window, and popups and outputs are denied everything.
permission_decision decide_permission(const shell::permission_request& request, const site_answers& answers,
                                      const address_policy& policy = {});

// What navigator.permissions.query() tells the same page: "granted" or
// "denied" once answered, "prompt" while it may be asked, "denied" for
// everything that is never granted.
shell::permission_state permission_state_for(const shell::permission_request& request, const site_answers& answers,
                                             const address_policy& policy = {});

// The question put to the user about the kinds in `to_ask` for a site.
struct permission_question {
    std::string title{};    // "Allow notifications?"
    std::string message{};  // "app.halvane.example wants to show notifications."
};
permission_question question_for(std::span<const site_permission> to_ask, std::string_view origin);
inline constexpr const char* dont_allow_button = "Don't Allow";
inline constexpr const char* allow_button = "Allow";

// The origins whose new pages start with notifications granted, and those
// with them denied.
struct notification_answers {
    std::vector<std::string> allowed{};
    std::vector<std::string> denied{};
};
notification_answers notification_answers_of(const site_answers& answers);

}  // namespace halvane::app

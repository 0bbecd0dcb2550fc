/*
 * Turns a page's permission request into grant, deny or ask, using the stored answers and the
 * address policy. A request is reduced to the origin that asks, then to the kinds it needs, and
 * each kind is looked up in the answers. The state told to a permission query comes from the same
 * decision, so a query and a request with the same inputs agree. Nothing here changes the answers;
 * the functions only read what the caller passes in.
 */
#include "app/site_permissions.hpp"

#include <algorithm>
#include <array>

namespace halvane::app {

namespace {

using shell::permission_kind;

// Read in both directions, so a name written from a kind is found again as that kind. A new kind
// needs a row here and a larger array size; without a row its name comes out empty.
constexpr std::array<std::pair<site_permission, std::string_view>, 3> names{{
    {site_permission::notifications, "notifications"},
    {site_permission::camera, "camera"},
    {site_permission::microphone, "microphone"},
}};

// The kinds the user answers that a request needs; none for the rest.
std::vector<site_permission> answered_kinds(permission_kind kind) {
    switch (kind) {
        case permission_kind::notifications: return {site_permission::notifications};
        case permission_kind::camera: return {site_permission::camera};
        case permission_kind::microphone: return {site_permission::microphone};
        case permission_kind::camera_and_microphone: return {site_permission::camera, site_permission::microphone};
        // device_info lands here too, but decide_permission settles it before calling this. An
        // empty list means deny there.
        default: return {};
    }
}

// The origin of a main window's top document on the web app's own hosts;
// nothing for any other window or page, local pages included.
std::optional<std::string> asking_site(const shell::permission_request& request, const address_policy& policy) {
    if (request.role != shell::window_role::main) return std::nullopt;
    const auto address = parse_url(request.top_document);
    if (!address || (address->scheme != "http" && address->scheme != "https") || address->has_credentials ||
        !on_home(*address, policy))
        return std::nullopt;
    return origin_of(*address);
}

// Three results: true for allowed, false for refused, nothing for not yet answered. The map's
// std::less<> lets the view be looked up without building a string.
std::optional<bool> answer_of(const site_answers& answers, std::string_view origin, site_permission kind) {
    const auto site = answers.find(origin);
    if (site == answers.end()) return std::nullopt;
    const auto answer = site->second.find(kind);
    if (answer == site->second.end()) return std::nullopt;
    return answer->second;
}

std::string host_of(std::string_view origin) {
    const auto parsed = parse_url(origin);
    return parsed ? parsed->host : std::string(origin);
}

}  // namespace

std::string_view site_permission_name(site_permission kind) {
    for (const auto& [each, name] : names)
        if (each == kind) return name;
    return {};
}

std::optional<site_permission> site_permission_named(std::string_view name) {
    for (const auto& [each, each_name] : names)
        if (each_name == name) return each;
    return std::nullopt;
}

permission_decision decide_permission(const shell::permission_request& request, const site_answers& answers,
                                      const address_policy& policy) {
    const auto site = asking_site(request, policy);
    if (!site) return {};
    // Device information leads to no question of its own: a missing answer counts as a refusal,
    // and one allowed kind is enough.
    if (request.kind == permission_kind::device_info) {
        const bool capture = answer_of(answers, *site, site_permission::camera).value_or(false) ||
                             answer_of(answers, *site, site_permission::microphone).value_or(false);
        return capture ? permission_decision{permission_outcome::grant, *site} : permission_decision{};
    }
    const auto kinds = answered_kinds(request.kind);
    if (kinds.empty()) return {};
    permission_decision decision{permission_outcome::grant, *site};
    for (const auto kind : kinds) {
        const auto answer = answer_of(answers, *site, kind);
        // An empty optional does not equal false, so this catches only a stored refusal. One
        // refused kind denies the whole request, even if the other is allowed or unanswered.
        if (answer == false) return {};
        if (!answer) decision.to_ask.push_back(kind);
    }
    // With the camera allowed and the microphone unanswered, to_ask holds just the microphone, and
    // the question names only that.
    if (!decision.to_ask.empty()) decision.outcome = permission_outcome::ask;
    return decision;
}

shell::permission_state permission_state_for(const shell::permission_request& request, const site_answers& answers,
                                             const address_policy& policy) {
    switch (decide_permission(request, answers, policy).outcome) {
        case permission_outcome::grant: return shell::permission_state::granted;
        case permission_outcome::ask: return shell::permission_state::prompt;
        case permission_outcome::deny: break;
    }
    return shell::permission_state::denied;
}

// Needs a non-empty list, since the last return takes whatever is left to be the microphone.
// decide_permission gives ask only with at least one kind in to_ask.
permission_question question_for(std::span<const site_permission> to_ask, std::string_view origin) {
    const auto has = [&](site_permission kind) { return std::ranges::find(to_ask, kind) != to_ask.end(); };
    const std::string host = host_of(origin);
    if (has(site_permission::notifications)) return {"Allow notifications?", host + " wants to show notifications."};
    if (has(site_permission::camera) && has(site_permission::microphone))
        return {"Allow the camera and microphone?", host + " wants to use your camera and microphone."};
    if (has(site_permission::camera)) return {"Allow the camera?", host + " wants to use your camera."};
    return {"Allow the microphone?", host + " wants to use your microphone."};
}

notification_answers notification_answers_of(const site_answers& answers) {
    notification_answers split;
    for (const auto& [origin, kinds] : answers) {
        const auto answer = kinds.find(site_permission::notifications);
        // A site with answers for the camera or microphone alone goes in neither list.
        if (answer == kinds.end()) continue;
        (answer->second ? split.allowed : split.denied).push_back(origin);
    }
    return split;
}

}  // namespace halvane::app

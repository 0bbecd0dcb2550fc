// What a window's page asks of the program through the engine: where it
// may go, new windows, closing its window and sign-in dialogs. Each goes to
// the handler of the window's options; an unset handler leaves the engine's
// own answer.
#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

const char* uri_of_action(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

std::string referrer_of(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
    const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    return referrer ? referrer : "";
}

}  // namespace

gboolean window_signals::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) {
    const auto& policy = self(data).m_options.on_navigation;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !policy) return FALSE;
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const navigation_request request{uri_of_action(action),
                                     webkit_navigation_action_is_user_gesture(action) != FALSE};
    const auto verdict = guarded("the navigation policy", decision::deny, [&] { return policy(request); });
    if (verdict != decision::allow) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const auto& autoplay = self(data).m_options.autoplay_with_sound_at;
    if (!autoplay) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The engine takes these for loads of the top frame only; its frames
    // follow it. Both answers are said outright, so that a document away
    // from home never keeps what the one before it was allowed.
    const bool with_sound = guarded("the autoplay policy", false, [&] { return autoplay(request.url); });
    const auto policies = gobject_ptr<WebKitWebsitePolicies>::adopt(webkit_website_policies_new_with_policies(
        "autoplay", with_sound ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr));
    webkit_policy_decision_use_with_policies(decision, policies.get());
    return TRUE;
}

// window.open() and links with a target arrive here; the new-window
// policy decides whether the program opens a window for them.
GtkWidget* window_signals::create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    const auto& policy = self(data).m_options.on_new_window;
    if (!policy) return nullptr;
    new_window_request request{uri_of_action(action), opener_link{view},
                               webkit_navigation_action_is_user_gesture(action) != FALSE, referrer_of(action),
                               self(data).committed_url()};
    window* built =
        guarded("the new-window policy", static_cast<window*>(nullptr), [&] { return policy(request); });
    return built ? GTK_WIDGET(static_cast<gtk_window*>(built)->view()) : nullptr;
}

// The engine's own close: another page's opener.close(), or a page's
// close that the bridge did not take.
void window_signals::close(WebKitWebView*, gpointer data) {
    guarded("closing a window for its page", [data] {
        gtk_window& window = self(data);
        const auto& handler = window.m_options.on_page_close;
        if (window.role() != window_role::popup && handler &&
            guarded("the page-close handler", decision::allow, [&] { return handler(true); }) == decision::deny)
            return;
        window.close();
    });
}

gboolean window_signals::authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    return guarded("a sign-in request", TRUE, [&]() -> gboolean {
        gtk_window& window = self(data);
        const auto& handler = window.m_options.on_credentials;
        if (!handler || webkit_authentication_request_is_for_proxy(request)) return FALSE;
        WebKitSecurityOrigin* asking = webkit_authentication_request_get_security_origin(request);
        const chars_ptr origin(asking ? webkit_security_origin_to_string(asking) : nullptr);
        if (asking) webkit_security_origin_unref(asking);
        const auto verdict = guarded("the credentials policy", decision::deny, [&] {
            return handler(origin ? origin.get() : "", {window.committed_url(), window.url()});
        });
        if (verdict == decision::allow) return FALSE;  // the engine asks the user
        // As if the user had cancelled the dialog: the page gets the
        // server's refusal.
        webkit_authentication_request_authenticate(request, nullptr);
        return TRUE;
    });
}

}  // namespace halvane::shell::detail

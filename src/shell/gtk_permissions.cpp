// A page's permission requests and permission queries: each becomes a plain
// permission_request for the window's handler, judged by the window's top
// document (the engine does not say which document asked). A request that
// the handler answers later is held by the window until then; it is denied
// and its question withdrawn when the page commits another document or its
// process ends. A window without a handler refuses everything.
#include <algorithm>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

// A request of a class not tested here becomes `other`, so the window's handler still judges it.
permission_kind kind_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return permission_kind::notifications;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Display capture is also a user-media request, so it is sorted out before the audio and
        // video flags are read. Of those, both set gives camera_and_microphone, video alone gives
        // camera, and neither gives other.
        if (webkit_user_media_permission_is_for_display_device(media)) return permission_kind::display_capture;
        const bool audio = webkit_user_media_permission_is_for_audio_device(media);
        const bool video = webkit_user_media_permission_is_for_video_device(media);
        if (audio && video) return permission_kind::camera_and_microphone;
        if (video) return permission_kind::camera;
        if (audio) return permission_kind::microphone;
        return permission_kind::other;
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return permission_kind::device_info;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return permission_kind::geolocation;
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return permission_kind::pointer_lock;
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return permission_kind::media_key_system;
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return permission_kind::website_data_access;
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return permission_kind::clipboard;
    return permission_kind::other;
}

// The names of navigator.permissions.query().
permission_kind kind_named(std::string_view name) {
    // Matches are exact: "clipboard-read" gives clipboard, while "clipboard-write" falls through
    // to other. A query never yields camera_and_microphone, pointer_lock, device_info or
    // media_key_system, though a request can.
    if (name == "notifications") return permission_kind::notifications;
    if (name == "camera") return permission_kind::camera;
    if (name == "microphone") return permission_kind::microphone;
    if (name == "geolocation") return permission_kind::geolocation;
    if (name == "clipboard-read") return permission_kind::clipboard;
    if (name == "storage-access") return permission_kind::website_data_access;
    if (name == "display-capture") return permission_kind::display_capture;
    return permission_kind::other;
}

WebKitPermissionState engine_state(permission_state state) {
    switch (state) {
        case permission_state::granted: return WEBKIT_PERMISSION_STATE_GRANTED;
        case permission_state::prompt: return WEBKIT_PERMISSION_STATE_PROMPT;
        case permission_state::denied: break;
    }
    // A value outside the three listed also ends here and is denied.
    return WEBKIT_PERMISSION_STATE_DENIED;
}

void settle(WebKitPermissionRequest* request, bool granted) {
    if (granted)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
}

}  // namespace

// TRUE tells WebKit that the request is dealt with here, which lets the answer come after this
// handler has returned.
gboolean window_signals::permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    guarded("a page's permission request", [&] { self(data).on_permission_request(request); });
    return TRUE;
}

gboolean window_signals::query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
    guarded("a page's permission query", [&] {
        gtk_window& window = self(data);
        // The shell:: is needed: inside window_signals the plain name permission_request means the
        // signal handler above.
        const shell::permission_request asked{kind_named(webkit_permission_state_query_get_name(query)), window.role(),
                                       window.committed_url()};
        // Unlike a request, a query gets its answer before this returns. Without a handler the
        // state is denied, and denied is also the fallback when the handler throws.
        const auto& handler = window.m_options.on_permission_query;
        const auto state = handler ? guarded("the permission query policy", permission_state::denied,
                                             [&] { return handler(asked); })
                                   : permission_state::denied;
        webkit_permission_state_query_finish(query, engine_state(state));
    });
    return TRUE;
}

void gtk_window::on_permission_request(WebKitPermissionRequest* request) {
    const auto& handler = m_options.on_permission;
    if (!handler) {
        webkit_permission_request_deny(request);
        return;
    }
    const unsigned id = ++m_last_permission;
    // Listed before the handler runs, because the handler may call `answer` at once and
    // answer_permission must then find the entry. The retained reference keeps the request alive
    // past the signal for a later answer.
    m_pending_permissions.push_back({id, gobject_ptr<WebKitPermissionRequest>::retain(request), {}});
    // Holds a link and an id instead of bare pointers, so it may outlive the window. A second call
    // finds no entry with that id and does nothing.
    auto answer = [link = link(), id](bool granted) {
        if (gtk_window* self = link.get()) self->answer_permission(id, granted);
    };
    const shell::permission_request asked{kind_of(request), role(), committed_url()};
    // The function returned here takes the question back. It is stored by looking the id up again,
    // since the list may have changed while the handler ran.
    auto withdraw = guarded("the permission policy", std::function<void()>{}, [&] { return handler(asked, answer); });
    // It may have been answered already.
    for (auto& pending : m_pending_permissions)
        if (pending.id == id) pending.withdraw = std::move(withdraw);
}

void gtk_window::answer_permission(unsigned id, bool granted) {
    const auto at = std::ranges::find(m_pending_permissions, id, &pending_permission::id);
    if (at == m_pending_permissions.end()) return;
    // Moved out first, because erasing makes `at` invalid. The entry is gone before WebKit is
    // told, so code run by the answer no longer finds it.
    const auto request = std::move(at->request);
    m_pending_permissions.erase(at);
    settle(request.get(), granted);
}

void gtk_window::withdraw_permission_requests() {
    // The list is emptied in one step first, so a late answer, or one made from a withdraw
    // function, finds nothing and cannot settle a request twice.
    for (auto pending : std::exchange(m_pending_permissions, {})) {
        webkit_permission_request_deny(pending.request.get());
        if (pending.withdraw) guarded("withdrawing a permission question", pending.withdraw);
    }
}

}  // namespace halvane::shell::detail

// The command bridge between page script and native commands.
//
// The script-message handler lives in an isolated script world, so the page's
// own scripts cannot see it. A relay in that world and a small script in the
// page's world talk through DOM events carrying JSON text; both are injected
// into the top frame only, so frames inside the page get no bridge at all.
//
// The calling window is named by a token, not by the content manager that
// receives the message: a popup opened with window.open() shares its opener's
// web page group, so its messages arrive on the opener's manager. The shell
// hands every new document a fresh token by evaluating a script in the
// relay's world of that very web view; the page's own world never sees it.
#include <atomic>
#include <mutex>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

constexpr const char* world_name = "halvane-bridge";
constexpr const char* handler_name = "halvane";

constexpr const char* token_key = "halvane-bridge-token";

constexpr const char* relay_script = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.halvane;
  if (!handler) return;
  // Calls made before the shell has named this document wait for its token.
  let token = null;
  const waiting = [];
  const respond = (body) =>
    document.dispatchEvent(new CustomEvent("halvane-ipc-response", { detail: JSON.stringify(body) }));
  const send = (request) => {
    handler.postMessage(JSON.stringify({ name: request.name, args: request.args, origin: location.origin, token: token }))
      .then((value) => respond({ id: request.id, ok: true, value: value }))
      .catch((error) => respond({
        id: request.id, ok: false,
        error: String(error && error.message !== undefined ? error.message : error)
      }));
  };
  globalThis.__halvaneBridgeToken = (given) => {
    token = String(given);
    waiting.splice(0).forEach(send);
  };
  document.addEventListener("halvane-ipc-request", (event) => {
    let request;
    try { request = JSON.parse(String(event.detail)); } catch (e) { return; }
    if (!request || typeof request !== "object") return;
    if (token === null) waiting.push(request); else send(request);
  });
})();)JS";

constexpr const char* page_script = R"JS((() => {
  let next = 0;
  const pending = new Map();
  document.addEventListener("halvane-ipc-response", (event) => {
    let reply;
    try { reply = JSON.parse(String(event.detail)); } catch (e) { return; }
    const waiting = reply && pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (!reply.ok) { waiting.reject(reply.error); return; }
    let value = null;
    try { value = JSON.parse(reply.value); } catch (e) { value = null; }
    waiting.resolve(value);
  });
  const invoke = (name, args) => new Promise((resolve, reject) => {
    const id = ++next;
    let request;
    try {
      request = JSON.stringify({ id: id, name: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      reject("The command's arguments cannot be sent: " + String(e && e.message ? e.message : e));
      return;
    }
    pending.set(id, { resolve: resolve, reject: reject });
    document.dispatchEvent(new CustomEvent("halvane-ipc-request", { detail: request }));
  });
  Object.defineProperty(window, "__HALVANE_IPC__", {
    value: Object.freeze({ invoke: invoke }), writable: false, configurable: false, enumerable: false
  });
})();)JS";

// The origin that the relay should report for a page at this address, or
// nullopt where it cannot be derived (custom schemes, opaque origins).
std::optional<std::string> expected_origin(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return std::nullopt;
    std::optional<std::string> origin;
    const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    const char* host = g_uri_get_host(uri);
    if ((scheme == "http" || scheme == "https") && host) {
        origin = scheme + "://" + host;
        int port = g_uri_get_port(uri);
        if (port > 0 && !((scheme == "http" && port == 80) || (scheme == "https" && port == 443)))
            *origin += ":" + std::to_string(port);
    }
    g_uri_unref(uri);
    return origin;
}

// Answers the page exactly once, on the main thread, whichever thread the
// command finishes on. A command that never answers rejects the call.
class pending_reply {
public:
    pending_reply(gtk_host& host, WebKitScriptMessageReply* reply, JSCValue* message)
        : m_host(host), m_reply(webkit_script_message_reply_ref(reply)),
          m_context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))) {}
    ~pending_reply() {
        if (!m_answered.exchange(true)) {
            auto* reply = m_reply;
            auto* context = m_context;
            m_host.post_to_main([reply, context] {
                webkit_script_message_reply_return_error_message(reply, "The command did not answer.");
                webkit_script_message_reply_unref(reply);
                g_object_unref(context);
            });
            return;
        }
    }
    void answer(command_reply result) {
        if (m_answered.exchange(true)) return;
        auto* reply = m_reply;
        auto* context = m_context;
        m_host.post_to_main([reply, context, result = std::move(result)] {
            if (result) {
                const std::string text = result->dump();
                JSCValue* value = jsc_value_new_string(context, text.c_str());
                webkit_script_message_reply_return_value(reply, value);
                g_object_unref(value);
            } else {
                webkit_script_message_reply_return_error_message(reply, result.error().c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

private:
    gtk_host& m_host;
    WebKitScriptMessageReply* m_reply;
    JSCContext* m_context;
    std::atomic<bool> m_answered{false};
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* host = static_cast<gtk_host*>(data);
    char* text = jsc_value_to_string(value);
    auto answer = std::make_shared<pending_reply>(*host, reply, value);
    host->dispatch_command(text ? text : "", answer);
    g_free(text);
    return TRUE;
}

// Hands the view's current token to the relay of the document it shows.
void send_token(WebKitWebView* view) {
    const auto* token = static_cast<const char*>(g_object_get_data(G_OBJECT(view), token_key));
    if (!token) return;
    const std::string script = std::string("globalThis.__halvaneBridgeToken && globalThis.__halvaneBridgeToken(\"") +
                               token + "\")";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, world_name, nullptr, nullptr, nullptr, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        // Each document gets a token of its own, so a late message of the
        // document before names no window.
        g_object_set_data_full(G_OBJECT(view), token_key, g_uuid_string_random(), g_free);
        send_token(view);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        // Once more, in case the first arrived before the document's relay.
        send_token(view);
    }
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, gtk_host& host) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, world_name);
    g_signal_connect(manager, "script-message-with-reply-received::halvane", G_CALLBACK(on_message), &host);
    WebKitUserScript* relay =
        webkit_user_script_new_for_world(relay_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world_name, nullptr, nullptr);
    WebKitUserScript* api = webkit_user_script_new(page_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, relay);
    webkit_user_content_manager_add_script(manager, api);
    webkit_user_script_unref(relay);
    webkit_user_script_unref(api);
}

void identify_bridge_caller(WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

void gtk_host::dispatch_command(const std::string& message, std::shared_ptr<void> answer_handle) {
    auto answer = std::static_pointer_cast<pending_reply>(answer_handle);
    auto request = nlohmann::json::parse(message, nullptr, false);
    if (!request.is_object() || !request.contains("name") || !request["name"].is_string()) {
        answer->answer(std::unexpected(std::string("The command call is malformed.")));
        return;
    }
    gtk_window* found = nullptr;
    if (request.contains("token") && request["token"].is_string()) {
        const auto token = request["token"].get<std::string>();
        for (auto& [label, w] : m_windows) {
            const auto* current = static_cast<const char*>(g_object_get_data(G_OBJECT(w->view()), token_key));
            if (current && token == current) found = w.get();
        }
    }
    if (!found) {
        answer->answer(std::unexpected(std::string("This window cannot call commands.")));
        return;
    }
    gtk_window& caller = *found;
    command_call call;
    call.name = request["name"].get<std::string>();
    call.window_label = caller.label();
    call.page_url = caller.url();
    call.args = request.contains("args") ? request["args"] : nlohmann::json::object();
    if (call.args.is_null()) call.args = nlohmann::json::object();
    if (!call.args.is_object()) {
        answer->answer(std::unexpected(std::string("The command's arguments must be an object.")));
        return;
    }
    // The page may have moved on since it made the call: the address that the
    // permission check sees must be the caller's.
    const std::string reported = request.contains("origin") && request["origin"].is_string()
                                     ? request["origin"].get<std::string>()
                                     : std::string("null");
    auto expected = expected_origin(call.page_url);
    if ((expected && *expected != reported) || (!expected && reported != "null" && !call.page_url.starts_with(reported))) {
        answer->answer(std::unexpected(std::string("This page is not allowed to call native commands.")));
        return;
    }
    if (!m_command_handler) {
        answer->answer(std::unexpected("Unknown command: " + call.name));
        return;
    }
    m_command_handler(std::move(call), [answer](command_reply result) { answer->answer(std::move(result)); });
}

}  // namespace halvane::shell::detail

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
// The call is then judged by the address that the token's document committed
// (see bridge_documents.hpp).
//
// The same scripts bring a page's window.close() to the program. The engine's
// own close stops every load of the page before the program hears of it, so a
// popup that follows a link to an export and closes itself would lose the
// file; the program closes its popups itself and keeps one whose load is
// still waiting for its answer. Any other window's handler decides whether
// its page may close it (the main window's never may); a close it refuses
// never reaches the engine.
#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

constexpr const char* world_name = "halvane-bridge";
constexpr const char* handler_name = "halvane";

// A request travels from the page to the relay as one string:
//   "<id>\n<name as JSON>\n<arguments as JSON>"
// so that the relay can answer a request that is too large, and the shell can
// judge the caller and its permission, before anything copies or decodes the
// arguments.
constexpr const char* relay_script_template = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.halvane;
  if (!handler) return;
  const limit = @LIMIT@;
  const tooLarge = @TOO_LARGE@;
  // Calls made before the shell has named this document wait for its token.
  let token = null;
  const waiting = [];
  const respond = (body) =>
    document.dispatchEvent(new CustomEvent("halvane-ipc-response", { detail: JSON.stringify(body) }));
  const send = (request) => {
    handler.postMessage({ name: request.name, args: request.args, origin: location.origin, token: token })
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
  // The page can dispatch this event itself with anything in it, so nothing
  // here trusts its shape, and nothing large is parsed.
  document.addEventListener("halvane-ipc-request", (event) => {
    const text = event.detail;
    if (typeof text !== "string") return;
    const first = text.indexOf("\n");
    if (first < 1 || first > 16) return;
    const id = Number(text.slice(0, first));
    if (!Number.isSafeInteger(id)) return;
    if (text.length > limit) { respond({ id: id, ok: false, error: tooLarge }); return; }
    const second = text.indexOf("\n", first + 1);
    if (second < 0) return;
    let name;
    try { name = JSON.parse(text.slice(first + 1, second)); } catch (e) { return; }
    if (typeof name !== "string") return;
    const request = { id: id, name: name, args: text.slice(second + 1) };
    if (token === null) waiting.push(request); else send(request);
  });
  // Taking the request (cancelling its event) tells the page's close not to
  // close the window itself; a document not named yet leaves it to the page.
  document.addEventListener("halvane-close-request", (event) => {
    if (token === null) return;
    event.preventDefault();
    handler.postMessage({ close: true, token: token })
      .then((value) => value === "true", () => false)
      .then((closed) => { if (!closed) document.dispatchEvent(new CustomEvent("halvane-close-declined")); });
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
      // A value that JSON cannot hold (a function) counts as no arguments,
      // as an undefined member of an object does.
      let text = JSON.stringify(args === undefined ? {} : args);
      if (text === undefined) text = "{}";
      request = id + "\n" + JSON.stringify(String(name)) + "\n" + text;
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
  // window.close() asks the program first; the window closes as it always
  // would when the program declines, or when nothing took the request.
  const closeWindow = window.close;
  document.addEventListener("halvane-close-declined", () => closeWindow.call(window));
  window.close = function close() {
    if (document.dispatchEvent(new CustomEvent("halvane-close-request", { cancelable: true }))) closeWindow.call(window);
  };
})();)JS";

std::string relay_script() {
    std::string script = relay_script_template;
    auto put = [&script](std::string_view marker, const std::string& value) {
        script.replace(script.find(marker), marker.size(), value);
    };
    put("@LIMIT@", std::to_string(max_message_chars));
    put("@TOO_LARGE@", nlohmann::json(std::string(message_too_large_text)).dump());
    return script;
}

// Answers the page exactly once, on the main thread, whichever thread the
// command finishes on. A command that never answers rejects the call. The
// answer goes through the executor's loop as a reply, which is never dropped,
// and holds nothing of the host: it may come after the host has gone.
class pending_reply {
public:
    pending_reply(main_executor& executor, WebKitScriptMessageReply* reply, JSCValue* message)
        : m_executor(executor.shared_loop()),
          m_reply(webkit_script_message_reply_ref(reply), &webkit_script_message_reply_unref),
          m_context(gobject_ptr<JSCContext>::retain(jsc_value_get_context(message))) {}
    ~pending_reply() {
        if (!m_answered.exchange(true))
            post([reply = std::move(m_reply)](JSCContext*) {
                webkit_script_message_reply_return_error_message(reply.get(), std::string(unanswered_text).c_str());
            });
    }
    void answer(command_reply result) {
        if (m_answered.exchange(true)) return;
        post([reply = std::move(m_reply), result = std::move(result)](JSCContext* context) {
            if (result) {
                const std::string text = result->dump();
                auto value = gobject_ptr<JSCValue>::adopt(jsc_value_new_string(context, text.c_str()));
                webkit_script_message_reply_return_value(reply.get(), value.get());
            } else {
                webkit_script_message_reply_return_error_message(reply.get(), result.error().c_str());
            }
        });
    }

private:
    // Called once; the references move to the main thread with the answer,
    // so that they are let go of there.
    template <class Answer>
    void post(Answer answer) {
        m_executor->post(
            [context = std::move(m_context), answer = std::move(answer)]() mutable { answer(context.get()); });
    }

    std::shared_ptr<main_loop> m_executor;
    std::shared_ptr<WebKitScriptMessageReply> m_reply;
    gobject_ptr<JSCContext> m_context;
    std::atomic<bool> m_answered{false};
};

// A member of the relay's message object, if it is a string.
gobject_ptr<JSCValue> string_value(JSCValue* message, const char* key) {
    auto member = gobject_ptr<JSCValue>::adopt(jsc_value_object_get_property(message, key));
    if (!member || !jsc_value_is_string(member.get())) return {};
    return member;
}

// The length of a string value as page script counts it, read without
// copying the string.
double string_length(JSCValue* text) {
    auto length = gobject_ptr<JSCValue>::adopt(jsc_value_object_get_property(text, "length"));
    return length ? jsc_value_to_double(length.get()) : 0;
}

// A string member of the relay's message object; nothing when it is missing,
// not a string, or longer than `limit` characters, which is not copied.
std::optional<std::string> string_member(JSCValue* message, const char* key, double limit) {
    const auto member = string_value(message, key);
    if (!member || string_length(member.get()) > limit) return std::nullopt;
    const chars_ptr text(jsc_value_to_string(member.get()));
    if (!text) return std::nullopt;
    return std::string(text.get());
}

// The arguments as the command handler reads them: copied out of the page's
// message when asked, and only within the limit. The message is held until
// `held` is let go of, on the main thread, once the call has been handed over.
command_arguments arguments_when_asked(std::shared_ptr<gobject_ptr<JSCValue>> held) {
    return command_arguments::read_when_asked([held = std::move(held)]() -> std::expected<std::string, std::string> {
        JSCValue* value = held->get();
        if (!value) return std::unexpected(std::string(malformed_call_text));
        if (string_length(value) > static_cast<double>(max_message_chars))
            return std::unexpected(std::string(message_too_large_text));
        const chars_ptr text(jsc_value_to_string(value));
        if (!text) return std::unexpected(std::string(malformed_call_text));
        return std::string(text.get());
    });
}

// The bridge's one door: reads a message of a page's relay, finds the calling
// window and document by the message's token, and hands the call to the
// program's command handler, which answers it through the typed reply.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    // The content manager may outlive the host by a little while the
    // program closes; a call that arrives then is left unanswered by WebKit.
    auto* alive = static_cast<watched<gtk_host>*>(data)->get();
    if (!alive) return FALSE;
    gtk_host& host = *alive;
    const auto answer = std::make_shared<pending_reply>(host.executor(), reply, value);
    const bool is_object = jsc_value_is_object(value);
    if (is_object && jsc_value_object_has_property(value, "close")) {
        const auto token = string_member(value, "token", 256);
        const bool closed =
            guarded("a page closing its window", false, [&] { return token && host.close_for_page(*token); });
        answer->answer(nlohmann::json(closed));
        return TRUE;
    }
    // Names, tokens and origins are short and copied at once; the arguments,
    // which may be large, wait in the message until an admitted call asks.
    std::optional<std::string> name, token, origin;
    auto held_args = std::make_shared<gobject_ptr<JSCValue>>();
    if (is_object) {
        name = string_member(value, "name", 4096);
        token = string_member(value, "token", 256);
        origin = string_member(value, "origin", 4096);
        *held_args = string_value(value, "args");
    }
    // A failure before the command answers leaves the call to the reply's
    // own answer, "The command did not answer.".
    guarded("a command call", [&] {
        const auto refuse = [&answer](std::string_view sentence) {
            answer->answer(std::unexpected(std::string(sentence)));
        };
        if (!name || !*held_args) return refuse(malformed_call_text);
        const auto caller = token ? host.documents().find(*token) : std::nullopt;
        if (!caller) return refuse("This window cannot call commands.");
        const command_handler& handler = host.commands();
        if (!handler) return refuse("Unknown command: " + *name);
        handler(command_call{*name, arguments_when_asked(held_args), caller->window_label, caller->committed_url,
                             origin.value_or("null")},
                [answer](command_reply result) { answer->answer(std::move(result)); });
    });
    *held_args = {};
    return TRUE;
}

// Hands the token of the document that a window shows to that document's relay.
void send_token(gtk_host& host, gtk_window& window) {
    const auto* document = host.documents().current(window.label());
    if (!document) return;
    const std::string script =
        "globalThis.__halvaneBridgeToken && globalThis.__halvaneBridgeToken(\"" + document->token + "\")";
    webkit_web_view_evaluate_javascript(window.view(), script.c_str(), -1, world_name, nullptr, nullptr, nullptr,
                                        nullptr);
}

using user_script_ptr = c_ptr<WebKitUserScript, webkit_user_script_unref>;

}  // namespace

void install_bridge(WebKitUserContentManager* manager, gtk_host& host) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, world_name);
    // The manager belongs to the web view, which can outlive the host.
    connect_with_data(manager, "script-message-with-reply-received::halvane", G_CALLBACK(on_message),
                      std::make_unique<watched<gtk_host>>(host.link()));
    static const std::string relay_source = relay_script();
    const user_script_ptr relay(
        webkit_user_script_new_for_world(relay_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world_name, nullptr, nullptr));
    const user_script_ptr api(webkit_user_script_new(page_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, relay.get());
    webkit_user_content_manager_add_script(manager, api.get());
}

void note_document(gtk_host& host, gtk_window& window, WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        // At commit the web view's address is the new document's own.
        const char* uri = webkit_web_view_get_uri(window.view());
        host.documents().committed(window.label(), uri ? uri : "");
        send_token(host, window);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        // Once more, in case the first arrived before the document's relay.
        send_token(host, window);
    }
}

bool gtk_host::close_for_page(std::string_view token) {
    const auto caller = m_documents.find(token);
    if (!caller) return false;
    const auto found = m_windows.find(caller->window_label);
    if (found == m_windows.end()) return false;
    gtk_window& window = *found->second;
    if (window.role() == window_role::popup) {
        window.close_for_page();
        return true;
    }
    // Refused here, the close never reaches the engine, and the page goes on.
    const auto& handler = window.options().on_page_close;
    return handler && guarded("the page-close handler", decision::allow, [&] { return handler(false); }) ==
                          decision::deny;
}

}  // namespace halvane::shell::detail

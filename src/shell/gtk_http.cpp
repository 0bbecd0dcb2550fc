// The updater's HTTP client on libsoup 3: blocking requests made on the
// calling thread, on the system's certificate store, with redirects followed
// by hand so that every hop passes the caller's address rules.
#include <libsoup/soup.h>

#include <string>

#include "program_version.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/http_client.hpp"

namespace halvane::shell {
namespace {

// Counts redirects, not requests: the loop in get runs for hop 0 to 5, so up to six requests go
// out, and a redirect in answer to the sixth ends in an error.
constexpr int max_redirects = 5;

using detail::error_ptr;
using detail::gobject_ptr;
using detail::message_of;
using uri_ptr = detail::c_ptr<GUri, g_uri_unref>;

// The session and the cancellable live as long as the client and serve every get. The timeout is
// in whole seconds and bounds each wait on the socket, not the whole transfer, so a slow but
// steady download can take longer.
class soup_client final : public http_client {
public:
    // `authorities`, when given, replaces the system's certificate store.
    soup_client(std::chrono::seconds timeout, GTlsDatabase* authorities)
        : m_cancel(gobject_ptr<GCancellable>::adopt(g_cancellable_new())),
          m_session(gobject_ptr<SoupSession>::adopt(soup_session_new_with_options(
              "timeout", static_cast<guint>(timeout.count()), "idle-timeout", static_cast<guint>(timeout.count()),
              "user-agent", ("Halvane/" + std::string(config::version)).c_str(), nullptr))) {
        // The session takes its own reference, so the caller may drop the database once the
        // constructor returns.
        if (authorities) soup_session_set_tls_database(m_session.get(), authorities);
    }
    // One client is one session and one cancellation: not copied.
    soup_client(const soup_client&) = delete;
    soup_client& operator=(const soup_client&) = delete;

    // A GCancellable may be cancelled from another thread, which is how a get that blocks its own
    // thread is ended: the pending send or read fails with an error. Nothing resets it, so later
    // calls on this client fail too.
    void cancel() override { g_cancellable_cancel(m_cancel.get()); }

    std::expected<std::string, std::string> get(const std::string& url, std::size_t max_bytes,
                                                const address_admission& admit) override {
        std::string current = url;
        for (int hop = 0; hop <= max_redirects; ++hop) {
            // Runs before the request is made, for the first address and for each redirect target
            // alike, so a refused address is never contacted.
            if (auto allowed = admit(current); !allowed) return std::unexpected(allowed.error());
            const auto message = gobject_ptr<SoupMessage>::adopt(soup_message_new("GET", current.c_str()));
            if (!message) return std::unexpected("not an address: " + current);
            // Without this flag libsoup would follow the Location itself, and the new address
            // would not pass through admit.
            soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
            error_ptr error;
            const auto body = gobject_ptr<GInputStream>::adopt(
                soup_session_send(m_session.get(), message.get(), m_cancel.get(), error.out()));
            // No stream means that no answer came, or that the call was cancelled. An HTTP error
            // status still gives a stream and is handled below.
            if (!body) return std::unexpected(message_of(error, "the request failed"));
            const guint status = soup_message_get_status(message.get());
            SoupMessageHeaders* headers = soup_message_get_response_headers(message.get());
            std::expected<std::string, std::string> outcome = std::unexpected(std::string());
            bool again = false;
            // A 3xx answer without a Location, such as 304, falls through to the status error.
            if (SOUP_STATUS_IS_REDIRECTION(status) && soup_message_headers_get_one(headers, "Location")) {
                // Location may be relative, so it is resolved against the address just asked: from
                // /files/a, "b" leads to /files/b.
                const uri_ptr next(g_uri_parse_relative(soup_message_get_uri(message.get()),
                                                        soup_message_headers_get_one(headers, "Location"),
                                                        static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), error.out()));
                if (next) {
                    current = detail::take_string(g_uri_to_string(next.get()));
                    again = true;
                } else {
                    outcome = std::unexpected(message_of(error, "a redirect to no address"));
                }
            } else if (status != SOUP_STATUS_OK) {
                const char* reason = soup_message_get_reason_phrase(message.get());
                outcome = std::unexpected(current + " answered " + std::to_string(status) +
                                          (reason && *reason ? std::string(" ") + reason : std::string()));
            } else {
                outcome = read_body(body.get(), headers, max_bytes, current);
            }
            // Reached on success, error and redirect alike, before the next hop. A failure to
            // close is ignored, as the outcome is already settled.
            g_input_stream_close(body.get(), nullptr, nullptr);
            if (!again) return outcome;
        }
        return std::unexpected(url + " redirects too often");
    }

private:
    std::expected<std::string, std::string> read_body(GInputStream* body, SoupMessageHeaders* headers,
                                                      std::size_t max_bytes, const std::string& url) {
        const std::unexpected<std::string> too_large(url + " is larger than " + std::to_string(max_bytes) + " bytes");
        // Refuses early when the declared length is over the limit. A chunked answer declares
        // none, so the loop below counts what really arrives.
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
            static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)) > max_bytes)
            return too_large;
        std::string bytes;
        std::string buffer(1 << 16, '\0');
        for (;;) {
            error_ptr error;
            const gssize got = g_input_stream_read(body, buffer.data(), buffer.size(), m_cancel.get(), error.out());
            if (got < 0) return std::unexpected(message_of(error, "the download failed"));
            if (got == 0) return bytes;
            // Checked before appending, so bytes never grows past the limit. With a limit of
            // 100000, a first read of 65536 is kept and a second of 40000 is refused, while
            // exactly 100000 bytes in all would pass.
            if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) return too_large;
            bytes.append(buffer.data(), static_cast<std::size_t>(got));
        }
    }

    gobject_ptr<GCancellable> m_cancel;
    gobject_ptr<SoupSession> m_session;
};

}  // namespace

std::unique_ptr<http_client> make_http_client(std::chrono::seconds timeout) {
    return std::make_unique<soup_client>(timeout, nullptr);
}

// Here authorities is the path of a PEM file. If it can't be loaded the caller gets the error and
// no client, rather than one that falls back to the system's store.
std::expected<std::unique_ptr<http_client>, std::string> make_http_client_trusting(std::chrono::seconds timeout,
                                                                                   const std::string& authorities) {
    error_ptr error;
    const auto database = gobject_ptr<GTlsDatabase>::adopt(g_tls_file_database_new(authorities.c_str(), error.out()));
    if (!database) return std::unexpected(message_of(error, "no certificate authorities"));
    return std::make_unique<soup_client>(timeout, database.get());
}

}  // namespace halvane::shell

// The local asset scheme that serves the pages compiled into the program.
#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

// Lives on the heap for as long as the scheme is registered, since each request gets a bare
// pointer to it.
struct scheme_data {
    asset_source assets;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* scheme = static_cast<scheme_data*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<local_asset> asset;
    // An empty source, a null path and a lookup that finds nothing all leave the asset empty,
    // which ends in the not-found error below.
    if (scheme->assets && path)
        asset = guarded("serving a local page", std::optional<local_asset>(), [&] { return scheme->assets(path); });
    if (!asset) {
        const error_ptr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", path ? path : ""));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    // WebKit reads the stream after this function has returned, so the bytes move to a heap string
    // that the GBytes frees with its last reference.
    auto copy = std::make_unique<std::string>(std::move(asset->bytes));
    // Start and size are taken before the pointer is moved away and left null. The string object
    // itself stays where it is, so the address holds even for a short string stored inside it.
    const auto* bytes_start = copy->data();
    const auto byte_count = copy->size();
    const auto [kept, forget] = owned_data(std::move(copy));
    const bytes_ptr bytes(g_bytes_new_with_free_func(bytes_start, byte_count, forget, kept));
    const auto stream = gobject_ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const auto response = gobject_ptr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
    // Appending does not replace: a name given twice stays as two entries.
    for (const auto& [name, value] : asset->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, const std::string& scheme, asset_source assets) {
    // The registration takes over the data and calls forget on it when the handler is dropped.
    const auto [data, forget] = owned_data(std::make_unique<scheme_data>(std::move(assets)));
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, data, forget);
}

}  // namespace halvane::shell::detail

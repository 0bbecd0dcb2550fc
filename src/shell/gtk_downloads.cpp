// Downloads from every window: the host's download handler chooses where
// each file goes and hears how it ended. It does not depend on the window
// that started the download, which may be gone by then.
#include <memory>
#include <stdexcept>
#include <utility>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

// WebKit writes a download beside its destination under the destination's
// name followed by this, and renames it when the download is complete.
constexpr std::string_view partial_suffix = ".wkdownload";

// Tells the download handler how its download ended. WebKit emits "failed"
// (also for a cancelled download) just before "finished".
void watch_download_end(WebKitDownload* download, std::string path,
                        std::function<void(const std::string&, bool)> on_finished) {
    static const char* const failed_key = "halvane-download-failed";
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) -> gboolean {
                         g_object_set_data(G_OBJECT(d), failed_key, GINT_TO_POINTER(1));
                         return FALSE;
                     }),
                     nullptr);
    struct watch {
        std::string path;
        std::function<void(const std::string&, bool)> on_finished;
    };
    connect_with_data(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                          auto* w = static_cast<watch*>(data);
                          if (!w->on_finished) return;
                          const bool succeeded = g_object_get_data(G_OBJECT(d), failed_key) == nullptr;
                          guarded("the end of a download",
                                  [&] { std::exchange(w->on_finished, {})(w->path, succeeded); });
                      }),
                      std::make_unique<watch>(std::move(path), std::move(on_finished)));
}

// Asks the program's download policy where the download goes. TRUE when a
// destination is set, FALSE to leave the choice to WebKit.
gboolean choose_destination(WebKitDownload* d, const char* suggested, gtk_host& host) {
    std::string proposed;
    if (auto folder = host.download_dir(); folder && suggested && *suggested) proposed = (*folder / suggested).string();
    download_request request;
    if (WebKitURIRequest* r = webkit_download_get_request(d))
        request.url = webkit_uri_request_get_uri(r) ? webkit_uri_request_get_uri(r) : "";
    request.proposed_path = proposed;
    request.partial_suffix_bytes = partial_suffix.size();
    std::optional<download_destination> chosen;
    if (host.download_policy()) chosen = host.download_policy()(request);
    if (chosen) {
        webkit_download_set_allow_overwrite(d, chosen->allow_overwrite);
        webkit_download_set_destination(d, chosen->path.c_str());
        if (chosen->on_finished) watch_download_end(d, chosen->path, std::move(chosen->on_finished));
    } else if (!proposed.empty()) {
        webkit_download_set_destination(d, proposed.c_str());
    } else {
        return FALSE;  // WebKit's own choice
    }
    return TRUE;
}

}  // namespace

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
    // A popup that its page closed while this download was still a load
    // has waited for it, and may go now.
    guarded("a window's download", [&] {
        auto* host = static_cast<gtk_host*>(data);
        if (WebKitWebView* view = webkit_download_get_web_view(download))
            if (gtk_window* window = host->find_by_view(view)) window->on_download_started();
    });
    // The destination is chosen once WebKit proposes a name. A download can
    // outlive the host that saw it start (the program is closing), so the
    // handler holds the host's liveness, not the host.
    using host_link = watched<gtk_host>;
    connect_with_data(download, "decide-destination",
                      G_CALLBACK(+[](WebKitDownload* d, const char* suggested, gpointer user) -> gboolean {
                          auto* alive = static_cast<host_link*>(user)->get();
                          // Without an answer of the policy the download is
                          // cancelled rather than saved somewhere unchecked.
                          const auto decided = guarded("the download policy", std::optional<gboolean>(), [&] {
                              if (!alive) throw std::runtime_error("the program is closing");
                              return std::optional<gboolean>(choose_destination(d, suggested, *alive));
                          });
                          if (!decided) {
                              webkit_download_cancel(d);
                              return TRUE;
                          }
                          return *decided;
                      }),
                      std::make_unique<host_link>(static_cast<gtk_host*>(data)->link()));
}

}  // namespace halvane::shell::detail

// What the host asks of the desktop: the user's folders for the program's
// data and for downloads, addresses opened by the system, and keeping the
// screen from going idle.
#include <sys/stat.h>

#include "shell/gtk_host.hpp"
#include "shell/window_rules.hpp"

namespace halvane::shell::detail {

std::expected<std::filesystem::path, std::string> gtk_host::app_data_dir() {
    auto root = std::filesystem::path(g_get_user_data_dir());
    if (root.empty()) return std::unexpected(std::string("cannot find the user's data folder"));
    return root / m_options.app_id;
}

std::expected<std::filesystem::path, std::string> gtk_host::download_dir() {
    const char* home = g_get_home_dir();
    // The desktop's download folder, unless it is missing or is the home
    // folder itself (the freedesktop way to switch the Downloads folder off):
    // a download never lands beside the user's start-up files.
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) {
        struct stat folder {
        }, home_folder{};
        const bool is_folder = ::stat(dir, &folder) == 0 && S_ISDIR(folder.st_mode);
        const bool is_home = home && *home && ::stat(home, &home_folder) == 0 && folder.st_dev == home_folder.st_dev &&
                             folder.st_ino == home_folder.st_ino;
        if (is_folder && !is_home) return std::filesystem::path(dir);
    }
    // Otherwise, follow the common convention.
    if (!home || !*home) return std::unexpected(std::string("cannot find the user's download folder"));
    auto dir = std::filesystem::path(home) / "Downloads";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    return dir;
}

void gtk_host::open_with_system(const std::string& url) {
    if (m_hooks.system_opener) {
        m_hooks.system_opener(url);
        return;
    }
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
}

connection gtk_host::inhibit_idle(const std::string& reason) {
    GtkWindow* parent = nullptr;
    if (auto* main = static_cast<gtk_window*>(main_window(*this))) parent = main->gtk();
    const guint cookie = gtk_application_inhibit(m_app, parent, GTK_APPLICATION_INHIBIT_IDLE, reason.c_str());
    if (cookie == 0) return {};
    return connection(
        [app = gobject_ptr<GtkApplication>::retain(m_app), cookie] { gtk_application_uninhibit(app.get(), cookie); });
}

}  // namespace halvane::shell::detail

// Files compiled into the program as a GResource. GLib's resource lookup
// needs GIO only, so this stays out of the GTK library.
#include <gio/gio.h>

#include "shell/application.hpp"
#include "shell/gobject_ptr.hpp"

namespace halvane::shell {

std::optional<std::string> resource_bytes(const std::string& resource_path) {
    const detail::bytes_ptr bytes(
        g_resources_lookup_data(resource_path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (!bytes) return std::nullopt;
    gsize size = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data ? data : "", size);
}

}  // namespace halvane::shell

// The web session that every window shares: the network session (cookies,
// caches, proxy, downloads) and the web context (memory limit, the local
// scheme, spell checking), with the folders they keep data in made private first.
#include <cstdio>

#include "files/replace_file.hpp"
#include "shell/gtk_host.hpp"
#include "shell/spell_languages.hpp"

namespace halvane::shell::detail {

namespace {

std::filesystem::path user_cache_folder(const std::string& app_id) {
    return std::filesystem::path(g_get_user_cache_dir()) / app_id;
}

// WebKit keeps cookies, storage and caches beside the offline files: all of
// it is the user's alone, made so before WebKit creates anything there.
void make_private(const std::filesystem::path& folder) {
    if (auto made = files::ensure_private_folder(folder); !made)
        std::fprintf(stderr, "[shell] cannot make %s private: %s\n", folder.c_str(), made.error().c_str());
}

using proxy_settings_ptr = c_ptr<WebKitNetworkProxySettings, webkit_network_proxy_settings_free>;
using memory_settings_ptr = c_ptr<WebKitMemoryPressureSettings, webkit_memory_pressure_settings_free>;

}  // namespace

void gtk_host::setup_web_session() {
    if (auto dir = app_data_dir()) {
        make_private(*dir);
        make_private(*dir / "offline");
    }
    make_private(user_cache_folder(m_options.app_id));
    setup_network_session();
    setup_web_context();
}

void gtk_host::setup_network_session() {
    auto data = std::filesystem::path(g_get_user_data_dir()) / m_options.app_id / "webkit";
    auto cache = user_cache_folder(m_options.app_id) / "webkit";
    m_session = gobject_ptr<WebKitNetworkSession>::adopt(
        webkit_network_session_new(data.string().c_str(), cache.string().c_str()));
    // Signed-in sessions of the web app survive a restart.
    auto cookies = data / "cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(m_session.get()),
                                                 cookies.string().c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    if (m_hooks.proxy_url) {
        const proxy_settings_ptr proxy(webkit_network_proxy_settings_new(m_hooks.proxy_url->c_str(), nullptr));
        webkit_network_session_set_proxy_settings(m_session.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy.get());
    }
    if (m_hooks.accept_any_certificate)
        webkit_network_session_set_tls_errors_policy(m_session.get(), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    m_signals.emplace_back(
        m_session.get(), g_signal_connect(m_session.get(), "download-started", G_CALLBACK(on_download_started), this));
}

void gtk_host::setup_web_context() {
    // A page that grows without bound is ended by WebKit, with a reason the
    // program can act on, before the system's out-of-memory killer picks a
    // process of its own choosing. The limit is set once, when the context
    // is made.
    const memory_settings_ptr memory(webkit_memory_pressure_settings_new());
    if (m_options.page_memory_limit_mib > 0) {
        webkit_memory_pressure_settings_set_memory_limit(memory.get(), m_options.page_memory_limit_mib);
        webkit_memory_pressure_settings_set_kill_threshold(memory.get(), 1.0);
        // Every 5 s rather than WebKit's 30: a runaway page can take a lot
        // of memory in half a minute.
        webkit_memory_pressure_settings_set_poll_interval(memory.get(), 5.0);
    }
    m_context = gobject_ptr<WebKitWebContext>::adopt(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory.get(), nullptr)));
    enable_spell_checking();
    if (!m_options.local_scheme.empty()) {
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
        webkit_security_manager_register_uri_scheme_as_secure(security, m_options.local_scheme.c_str());
        // As a local scheme, no page of another scheme can link to, load or
        // navigate to the embedded pages: only the program's own loads and
        // the embedded pages themselves reach them.
        webkit_security_manager_register_uri_scheme_as_local(security, m_options.local_scheme.c_str());
        register_local_scheme(m_context.get(), m_options.local_scheme, m_options.assets);
    }
    m_signals.emplace_back(m_context.get(),
                           g_signal_connect(m_context.get(), "initialize-notification-permissions",
                                            G_CALLBACK(+[](WebKitWebContext* context, gpointer data) {
                                                guarded("the notification answers of a new web process", [&] {
                                                    static_cast<gtk_host*>(data)->give_notification_origins(context);
                                                });
                                            }),
                                            this));
}

void gtk_host::set_notification_origins(std::function<notification_origins()> source) {
    m_notification_origins = std::move(source);
}

void gtk_host::give_notification_origins(WebKitWebContext* context) {
    if (!m_notification_origins) return;
    const auto origins = m_notification_origins();
    auto list = [](const std::vector<std::string>& addresses) {
        GList* made = nullptr;
        for (const auto& address : addresses)
            made = g_list_prepend(made, webkit_security_origin_new_for_uri(address.c_str()));
        return made;
    };
    GList* allowed = list(origins.allowed);
    GList* denied = list(origins.denied);
    webkit_web_context_initialize_notification_permissions(context, allowed, denied);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
    g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// The page's text fields are checked in the languages of the system's
// locale, with the dictionaries that are installed.
void gtk_host::enable_spell_checking() {
    const char* const* names = g_get_language_names();
    std::vector<std::string> locale;
    for (; names && *names; ++names) locale.emplace_back(*names);
    const auto languages = spell_checking_languages(locale, dictionaries_in(system_dictionaries));
    if (languages.empty()) {
        std::fprintf(stderr, "[shell] no spelling dictionary is installed: text fields are not spell-checked\n");
        return;
    }
    std::vector<const char*> list;
    for (const auto& language : languages) list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_spell_checking_enabled(m_context.get(), TRUE);
    webkit_web_context_set_spell_checking_languages(m_context.get(), list.data());
}

}  // namespace halvane::shell::detail

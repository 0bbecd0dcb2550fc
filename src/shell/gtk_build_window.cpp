// Building a window from its options: the web view with its scripts, style
// and settings, the GTK window around it, and its first size and place (the
// page's, or the one saved for its label). A new window option is read here
// or in the gtk_window*.cpp files; see the README's "Where things go".
#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

using user_script_ptr = c_ptr<WebKitUserScript, webkit_user_script_unref>;
using style_sheet_ptr = c_ptr<WebKitUserStyleSheet, webkit_user_style_sheet_unref>;

// The content manager of one web view: the window's own script, the bridge,
// and a style that hides the pointer where the window asks for it.
gobject_ptr<WebKitUserContentManager> content_manager(const window_options& options, gtk_host& host) {
    auto manager = gobject_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    if (!options.init_script.empty()) {
        const user_script_ptr script(
            webkit_user_script_new(options.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(manager.get(), script.get());
    }
    install_bridge(manager.get(), host);
    if (options.hide_pointer) {
        const style_sheet_ptr sheet(webkit_user_style_sheet_new(
            "html, body, *, *::before, *::after { cursor: none !important; }", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
        webkit_user_content_manager_add_style_sheet(manager.get(), sheet.get());
    }
    return manager;
}

}  // namespace

std::expected<window*, std::string> gtk_host::build_window(window_options options) {
    if (options.label.empty()) return std::unexpected(std::string("a window needs a label"));
    if (m_windows.contains(options.label))
        return std::unexpected("a window labelled \"" + options.label + "\" already exists");

    const auto manager = content_manager(options, *this);
    const auto settings = gobject_ptr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    // getUserMedia reaches the permission policy only where a device exists:
    // tests stand a camera and a microphone of the engine's own in for real ones.
    if (m_hooks.mock_capture_devices) {
        webkit_settings_set_enable_media_stream(settings.get(), TRUE);
        webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
    }

    auto* related = static_cast<WebKitWebView*>(options.opener.related_view);
    WebKitWebView* view;
    if (related) {
        // Sharing the opener's web process keeps window.opener and postMessage working.
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                            manager.get(), "settings", settings.get(), nullptr));
    } else {
        const auto policies = gobject_ptr<WebKitWebsitePolicies>::adopt(webkit_website_policies_new_with_policies(
            "autoplay", options.autoplay_with_sound ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
            nullptr));
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "network-session",
                                            m_session.get(), "user-content-manager", manager.get(), "settings",
                                            settings.get(), "website-policies", policies.get(), nullptr));
    }

    GtkWindow* gtk = GTK_WINDOW(gtk_application_window_new(m_app));
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(gtk), options.menu_bar);
    gtk_window_set_title(gtk, options.title.c_str());
    gtk_window_set_resizable(gtk, options.resizable);
    gtk_window_set_decorated(gtk, options.decorated);
    if (!options.take_focus) gtk_widget_set_focusable(GTK_WIDGET(view), FALSE);
    if (options.hide_pointer) gtk_widget_set_cursor_from_name(GTK_WIDGET(gtk), "none");
    if (options.blank_failed_loads) {
        const GdkRGBA black{0, 0, 0, 1};
        webkit_web_view_set_background_color(view, &black);
    }
    if (options.min_size)
        gtk_widget_set_size_request(GTK_WIDGET(view), options.min_size->width, options.min_size->height);
    // Before the web view goes in (gtk_window puts it into its widget tree),
    // so that the window's own watch of its monitors sees every change before
    // WebKit's does (gtk_surface_monitors.cpp).
    auto shown_on =
        std::make_unique<surface_monitors>(gtk, [this, label = options.label] { window_monitors_changed(label); });

    auto owned = std::make_unique<gtk_window>(*this, std::move(options), view, gtk, std::move(shown_on));
    gtk_window* result = owned.get();
    m_windows.emplace(result->label(), std::move(owned));

    const auto& opts = result->options();
    // The first size is the page's; the window adds its menu bar on top. A
    // saved size is the window's own and is taken as it is. A popup learns
    // its page's size only when WebKit says it is ready, and measuring the
    // menu bar realizes the window, after which WebKit's size would no longer
    // take; so a popup starts at the plain size.
    const size page_size = opts.inner_size.value_or(size{800, 600});
    const size first_size = related || !opts.menu_bar ? page_size : result->window_size_for_page(page_size);
    window_state state;
    state.width = first_size.width;
    state.height = first_size.height;
    state.position = opts.position;
    if (m_state_store && opts.remember_state)
        if (auto saved = m_state_store->find(opts.label)) {
            state = *saved;
            if (state.position && !position_on_monitors(*state.position, monitors())) state.position.reset();
        }
    result->apply_state(state);

    if (!related) {
        if (!opts.url.empty()) webkit_web_view_load_uri(view, opts.url.c_str());
        if (!opts.start_hidden) result->show();
    }
    // A popup is shown when WebKit says it is ready, with the page's geometry.
    return result;
}

}  // namespace halvane::shell::detail

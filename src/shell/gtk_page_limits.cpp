// What a page may put on its window beyond its own content.
//
// An output is what the congregation sees: WebKit's menus, dialogs, option
// lists and file choosers would be drawn over the slide, and nobody at the
// projector could answer them, so an output's page gets none of them. It
// cannot print, and leaving element full screen does not take the window out
// of full screen on its screen. (Its permission requests go to the program's
// permission policy, as every window's do, which grants an output nothing.)
//
// In the other windows a right-click offers only items that go through the
// program's own policies, or that edit, spell-check or copy.
//
// Which window gets which of these handlers is its role's (allowances_for,
// window_rules.hpp); the window connects them with its other signals.
#include <cstdio>

#include "shell/gtk_host.hpp"
#include "shell/window_rules.hpp"

namespace halvane::shell::detail {

namespace {

// Whether the main window's and the popups' context menus keep an item of
// WebKit's default menus, by what it does.
bool kept_in_context_menu(WebKitContextMenuAction action) {
    switch (action) {
        // A link opened in the same view is a navigation like a click: the
        // navigation policy decides, and sends outside addresses to the system.
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        // WebKit asks for the new window with the "create" signal, which the
        // new-window policy answers.
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        // Started in the network session, where the download policy names
        // the file, as for every other download.
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        // Addresses copied as text.
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
        // Editing.
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
        case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
        case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
        case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
        case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
        // Spelling.
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return true;
        // Back, Forward, Stop and Reload are the Go menu's, which acts on the
        // main window. Copying an image puts its pixels, not its address, on
        // the clipboard. The media items drive the page's players, the
        // inspector is switched off, and custom items come only from web
        // extensions, which the program has none of.
        default: return false;
    }
}

std::string action_name(WebKitContextMenuAction action) {
    const c_ptr<GEnumClass, g_type_class_unref> type(
        static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION)));
    const GEnumValue* value = g_enum_get_value(type.get(), action);
    return value ? value->value_nick : std::to_string(static_cast<int>(action));
}

// Removes what is not kept, submenus emptied by that, and separators left
// at an end or beside another.
void trim_menu(WebKitContextMenu* menu, std::vector<context_menu_entry>& seen) {
    for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        if (webkit_context_menu_item_is_separator(item)) continue;
        if (WebKitContextMenu* sub = webkit_context_menu_item_get_submenu(item)) {
            trim_menu(sub, seen);
            if (webkit_context_menu_get_n_items(sub) == 0) webkit_context_menu_remove(menu, item);
            continue;
        }
        const auto action = webkit_context_menu_item_get_stock_action(item);
        const bool kept = kept_in_context_menu(action);
        seen.insert(seen.begin(), {action_name(action), kept});
        if (!kept) webkit_context_menu_remove(menu, item);
    }
    bool after_item = false;
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu);) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        const bool separator = webkit_context_menu_item_is_separator(item);
        const bool last = i + 1 == webkit_context_menu_get_n_items(menu);
        if (separator && (!after_item || last)) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        after_item = !separator;
        ++i;
    }
}

struct link_target {
    watched<gtk_window> window;
    std::string url;
};

// Open Link, where the program routes it: in place of WebKit's own item, one
// that hands the link to the window's handler, as a click on it would go.
void route_open_link(gtk_window& window, WebKitContextMenu* menu, WebKitHitTestResult* hit) {
    const auto& handler = window.options().on_open_link;
    const char* link = hit ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
    if (!handler || !link) return;
    for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
        WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
        if (webkit_context_menu_item_get_stock_action(item) != WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK) continue;
        auto action = gobject_ptr<GSimpleAction>::adopt(g_simple_action_new("open-link", nullptr));
        connect_with_data(action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                              auto* target = static_cast<link_target*>(data);
                              guarded("opening a link from the context menu", [&] {
                                  if (auto* w = target->window.get()) w->options().on_open_link(target->url);
                              });
                          }),
                          std::make_unique<link_target>(window.link(), link));
        webkit_context_menu_remove(menu, item);
        webkit_context_menu_insert(
            menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), "Open _Link", nullptr),
            static_cast<gint>(i));
        return;
    }
}

void tell_context_menu(gtk_window& window, const std::vector<context_menu_entry>& seen) {
    if (const auto& told = window.host().hooks().context_menu_seen) told(window.label(), seen);
}

}  // namespace

namespace page_limits {

gboolean context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer data) {
    return guarded("a page's context menu", TRUE, [&]() -> gboolean {
        auto& self = *static_cast<gtk_window*>(data);
        std::vector<context_menu_entry> seen;
        if (!allowances_for(self.role()).context_menu) {
            // Reported as WebKit proposed it, with nothing kept.
            for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
                auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
                if (!webkit_context_menu_item_is_separator(entry))
                    seen.push_back({action_name(webkit_context_menu_item_get_stock_action(entry)), false});
            }
            tell_context_menu(self, seen);
            return TRUE;
        }
        trim_menu(menu, seen);
        route_open_link(self, menu, hit);
        tell_context_menu(self, seen);
        return webkit_context_menu_get_n_items(menu) == 0;
    });
}

}  // namespace page_limits

namespace {

const char* dialog_name(WebKitScriptDialogType type) {
    switch (type) {
        case WEBKIT_SCRIPT_DIALOG_ALERT: return "alert";
        case WEBKIT_SCRIPT_DIALOG_CONFIRM: return "confirm";
        case WEBKIT_SCRIPT_DIALOG_PROMPT: return "prompt";
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: return "leave-page question";
    }
    return "dialog";
}

// Answered at once as if dismissed: an alert is closed, a confirm refused
// and a prompt gives null. A question about leaving the page lets it go,
// since only the program itself loads another page in an output.
}  // namespace

namespace page_limits {

gboolean script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    return guarded("a page's dialog on an output", TRUE, [&]() -> gboolean {
        auto& self = *static_cast<gtk_window*>(data);
        const auto type = webkit_script_dialog_get_dialog_type(dialog);
        if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        std::fprintf(stderr, "[output] %s: the page's %s was dismissed unseen: %s\n", self.label().c_str(),
                     dialog_name(type), webkit_script_dialog_get_message(dialog));
        return TRUE;
    });
}

gboolean option_menu(WebKitWebView*, WebKitOptionMenu* menu, GdkRectangle*, gpointer) {
    // Closed at once: the <select> keeps its value.
    guarded("a page's option list on an output", [&] { webkit_option_menu_close(menu); });
    return TRUE;
}

gboolean file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    guarded("a page's file chooser on an output", [&] { webkit_file_chooser_request_cancel(request); });
    return TRUE;
}

gboolean leave_fullscreen(WebKitWebView*, gpointer) {
    // The page leaves element full screen; the window stays full screen on its screen.
    return TRUE;
}

}  // namespace page_limits

}  // namespace halvane::shell::detail

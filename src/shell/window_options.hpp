// What the program asks for when it builds a window: its role, size and
// settings, and the handlers through which the program decides what the
// page may do (navigations, new windows, closing its window, sign-in
// dialogs, the context menu's Open Link) and hears what happens to it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvane::shell {

struct size {
    int width = 0;
    int height = 0;
    bool operator==(const size&) const = default;
};

struct point {
    int x = 0;
    int y = 0;
    bool operator==(const point&) const = default;
};

struct rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const rect&) const = default;
};

// One attached screen as the windowing system reports it.
struct monitor {
    std::string connector;     // e.g. "HDMI-1"; may be empty
    std::string manufacturer;  // may be empty
    std::string model;         // may be empty
    rect geometry;             // logical pixels, in the desktop's coordinates
    int scale_factor = 1;
    int refresh_rate_mhz = 0;  // 0 when unknown
    int width_mm = 0;
    int height_mm = 0;
    bool primary = false;
};

enum class decision { allow, deny };

// What a window is to the program. The program gives each window its role;
// the shell's rules for windows (window_rules.hpp) go by it, never by label.
enum class window_role {
    // The hosted web app and the program's own pages: the only window whose
    // pages may call commands, where dialogs go, and what the operator's keys
    // act on unless they are in another window.
    main,
    // A window that a page opened (a payment or sign-in flow).
    popup,
    // A presentation output: what the congregation sees. Its page shows no
    // menu, dialog, option list or file chooser, is granted no permission,
    // cannot print and cannot take the window out of full screen. Menu items
    // and shortcuts act on it only once the operator has pressed the pointer
    // in it since it was shown, and then only Close Window; no dialog of the
    // program is attached to it.
    output,
};

class window;

// Ties a popup to the web view that asked for it, so that both keep their
// script link (window.opener, postMessage). Only the shell looks inside.
struct opener_link {
    void* related_view = nullptr;
    explicit operator bool() const { return related_view != nullptr; }
};

// A page's request for a new window. The size and position that the page
// asks for are applied by the shell to the window built for it.
struct new_window_request {
    std::string url;     // the requested address; may be "about:blank"
    opener_link opener;  // hand to window_options::opener to keep the script link
    // The user asked for it (a click, a key) rather than a script by itself.
    bool user_gesture = false;
    // The request's Referer header: the address of the document that asked,
    // as far as the engine tells; empty when it sent none.
    std::string referrer{};
    // The address of the asking window's top document (its committed one).
    std::string top_document{};
};

// A navigation of a window's page, in the top frame or any other.
struct navigation_request {
    std::string url;
    bool user_gesture = false;  // the user asked for it rather than a script by itself
};

struct download_request {
    std::string url;            // the download's address
    std::string proposed_path;  // where the web view would save it; may be empty
    // Bytes that the web view adds to the destination's name for the file it
    // writes until the download is complete; that name must fit too.
    std::size_t partial_suffix_bytes = 0;
};

struct download_destination {
    std::string path;
    // The policy may reserve the chosen name by creating an empty file there;
    // the web view may then write over that file.
    bool allow_overwrite = false;
    // Called once when the download has ended, with the path it was saved to
    // and whether it succeeded (false also when it was cancelled).
    std::function<void(const std::string& path, bool succeeded)> on_finished;
};

// Why the web process that ran a window's page ended.
enum class page_end_reason {
    crashed,          // it crashed or was killed from outside
    memory_limit,     // WebKit ended it for using more memory than allowed
    ended_by_program  // the program ended it (a page that stopped answering)
};

using navigation_handler = std::function<decision(const navigation_request& request)>;
// A page closes its window by itself: its own window.close() (page_closed is
// false: nothing of the page has stopped), or the engine's close, which
// another page's opener.close() or a close before the bridge knew the
// document comes as (page_closed is true: the engine has stopped the page's
// loads and taken it for closed, so a window kept open must load its page
// again). deny keeps the window open.
using page_close_handler = std::function<decision(bool page_closed)>;
// A server asks for a user name and password (not a proxy: the engine always
// asks for those). `origin` is the asking server's ("https://host[:port]");
// `top_documents` the addresses of the window's top document, the one shown
// and the one being loaded. deny answers it with no dialog, as a user who
// cancels one does: the page gets the server's refusal.
using credentials_handler =
    std::function<decision(const std::string& origin, const std::vector<std::string>& top_documents)>;
// What the bar above a window's page shows while its top document is away
// from the program's own pages.
struct location_bar {
    // The document's origin ("https://pay.example.com", "null" for an opaque
    // one). The bar shows its host in ASCII, its registrable part in bold.
    std::string origin;
    bool not_secure = false;  // "Not secure" beside the host
    std::string button{};     // a button's text; empty: none
};
// Called with the origin of each document that the top frame commits (an
// about:blank or blob: document has the origin of the page that made it); the
// window shows the bar answered, or none.
using location_bar_handler = std::function<std::optional<location_bar>(const std::string& origin)>;

// What a page asks the engine to let it use. Each request comes from a
// window's page; which document asked is not told, so the program goes by
// the window's top document.
enum class permission_kind {
    notifications,
    camera,
    microphone,
    camera_and_microphone,
    display_capture,      // the screen or a window of it
    device_info,          // the names of the cameras and microphones
    geolocation,
    pointer_lock,
    media_key_system,     // encrypted media
    website_data_access,  // a frame's storage under another site
    clipboard,            // reading the clipboard outside the engine's paste
    media_plugins,        // installing missing media plugins (not asked by WebKitGTK 6.0)
    other,                // any kind the engine adds later
};

struct permission_request {
    permission_kind kind = permission_kind::other;
    window_role role = window_role::popup;
    // The committed address of the asking window's top document.
    std::string top_document{};
};

// Called with the answer to a permission request, once; an answer after the
// page has navigated or its process has ended reaches nobody.
using permission_answer = std::function<void(bool granted)>;
// Decides a permission request, now or later through `answer`. Returns what
// withdraws a question that is still open (the page has navigated or its
// process has ended: the page has been told "denied"), or nothing.
using permission_handler =
    std::function<std::function<void()>(const permission_request& request, permission_answer answer)>;

// What navigator.permissions.query() tells the page.
enum class permission_state { granted, denied, prompt };
using permission_query_handler = std::function<permission_state(const permission_request& request)>;

// Returns the window built for the request, or nullptr to refuse it.
using new_window_handler = std::function<window*(const new_window_request&)>;
// Returns where to save the download; nullopt keeps the proposed path.
using download_handler = std::function<std::optional<download_destination>(const download_request&)>;

struct window_options {
    std::string label;
    window_role role = window_role::popup;
    std::string url;  // first address; ignored when `opener` is set (the web view loads it)
    std::string title;
    bool follow_page_title = false;  // set the title to the page's document title as it changes
    std::optional<size> inner_size;
    std::optional<size> min_size;
    std::optional<point> position;
    std::string init_script;  // run in the top frame at every document start, before page scripts
    navigation_handler on_navigation;
    new_window_handler on_new_window;
    // The context menu's Open Link on a link to `url`. Unset: the link is
    // opened in the window, as a navigation that the page did not click.
    std::function<void(const std::string& url)> on_open_link;
    // Unset: the window shows no bar above its page.
    location_bar_handler on_top_document;
    // The button of the bar was pressed.
    std::function<void()> on_location_bar_button;
    // Unset: the engine asks the user for every request.
    credentials_handler on_credentials;
    // Unset: a page may close its window. A popup closes as its page asks
    // whatever this says, once its last load has ended (close_after_load.hpp).
    page_close_handler on_page_close;
    // Every permission request and navigator.permissions.query() of the
    // window's page. Unset: every request is refused and every query
    // answered "denied".
    permission_handler on_permission;
    permission_query_handler on_permission_query;
    opener_link opener;
    // Called when the web process that ran the page has ended. The window
    // then shows nothing live until the program loads a page in it again.
    // Popups share their opener's process, so one end reaches them all.
    std::function<void(page_end_reason)> on_page_ended;
    // Called when a load of the top frame fails with the address it was
    // loading (not when it was stopped or turned away by a policy).
    std::function<void(const std::string& url)> on_load_failed;
    // Called each time a load of the top frame has ended, a failed one too.
    std::function<void()> on_load_finished;

    // Window settings; output windows turn most of them around.
    bool resizable = true;
    bool decorated = true;
    bool menu_bar = true;
    // Neither the window nor its page takes the keyboard focus when shown.
    bool take_focus = true;
    // Built hidden: shown only when the program asks (show or fullscreen_on).
    bool start_hidden = false;
    // Kept in the saved window state and restored from it.
    bool remember_state = true;
    // No pointer over the page.
    bool hide_pointer = false;
    // A page that cannot load shows black instead of an error page, and is
    // loaded again every few seconds until it comes.
    bool blank_failed_loads = false;
    // Video and audio with sound, and Web Audio, start as soon as the page
    // starts them, with no click first. Otherwise the engine's rule holds:
    // only silent media start by themselves.
    bool autoplay_with_sound = false;
    // Asked on every navigation that the window goes through, with its
    // address: whether the document there may start media with sound by
    // itself (the frames of a top document follow it). Unset: as
    // autoplay_with_sound says for every document.
    std::function<bool(const std::string& url)> autoplay_with_sound_at;
    // Asked when the page calls print() while the program's print choice
    // prints without asking, with the origin of the window's top document
    // (that of its maker for an about:blank one; empty while the shell does
    // not know it yet): whether the document may print at once, with no
    // dialog. Unset, or not yet known: the print dialog. What prints is
    // always the top document.
    std::function<bool(const std::string& origin)> prints_without_asking_at;
};

}  // namespace halvane::shell

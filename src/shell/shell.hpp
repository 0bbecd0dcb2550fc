// The web-view window shell: the program's only door to windows, web views,
// menus, dialogs, monitors and the operating system's desktop services.
//
// Everything here is plain C++; the GTK 4 + WebKitGTK implementation lives in
// the gtk_*.cpp files of this folder and is the only code that includes their
// headers. Logic elsewhere is written against `host` and `window`, so tests can
// run it on a fake shell (tests/support/fake_host.hpp).
//
// Who owns what: the shell owns the windows (found by label, never held). The
// start-up hook builds the program's services (app/services.hpp: the command
// table with its file worker, the update task), which the shell stops when it
// shuts down, before the windows go, and destroys before the host. Every
// command is registered once in app/command_registry.hpp, with who may call
// it and the thread it runs on.
//
// Threading: every member of `host` and `window` must be called on the main
// (GTK) thread. Work from other threads reaches it through the host's
// main_executor (post, query and wait, timers). Command replies may be
// delivered from any thread.
//
// The shell core, plain C++ that every backend shares and that builds without
// GTK: the rules for windows by their role (window_rules.hpp), the standard
// menu items (standard_menus.hpp), the dialog helper (dialog_helper.hpp), the
// steps around a window's loads (reload_after_black.hpp, close_after_load.hpp),
// the worker thread (worker.hpp), "still alive?" (liveness.hpp), window state,
// bridge documents, the executor and resources.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shell/command_call.hpp"
#include "shell/connection.hpp"
#include "shell/main_executor.hpp"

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
    // Unset: the engine asks the user for every request.
    credentials_handler on_credentials;
    // Unset: a page may close its window. A popup closes as its page asks
    // whatever this says, once its last load has ended (close_after_load.hpp).
    page_close_handler on_page_close;
    opener_link opener;
    // Called when the web process that ran the page has ended. The window
    // then shows nothing live until the program loads a page in it again.
    // Popups share their opener's process, so one end reaches them all.
    std::function<void(page_end_reason)> on_page_ended;
    // Called when a load of the top frame fails with the address it was
    // loading (not when it was stopped or turned away by a policy).
    std::function<void(const std::string& url)> on_load_failed;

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
};

class window {
public:
    virtual ~window() = default;

    virtual const std::string& label() const = 0;
    virtual window_role role() const = 0;
    // The web view's current address.
    virtual std::string url() const = 0;
    virtual std::string title() const = 0;

    virtual std::expected<void, std::string> navigate(const std::string& url) = 0;
    // The address of the document the window shows: the one it committed
    // last, which stays while the next one loads; empty before the first.
    virtual std::string committed_url() const = 0;
    // Shows black at once, then loads `url` (as a plain GET) once `pause` has
    // passed and the black page is up.
    virtual void blank_then_load(const std::string& url, std::chrono::milliseconds pause) = 0;
    // Asks the page's web process for a trivial answer, outside the page's
    // own scripts; `answered` runs when it comes (never, while it hangs).
    virtual void probe(std::function<void()> answered) = 0;
    // A dialog of the page is open (a script dialog, the print dialog): its
    // script waits for the user, and no probe is answered meanwhile.
    virtual bool page_dialog_open() const = 0;
    // Ends the page's web process; on_page_ended follows.
    virtual void end_page_process() = 0;
    // Ends the page's web process for a load that the program makes next,
    // which then starts a new one; on_page_ended is not told.
    virtual void end_page_process_for_load() = 0;
    // The previous and next entries of the window's own history, whatever
    // the page's scripts have done to `history`.
    virtual void go_back() = 0;
    virtual void go_forward() = 0;
    // Runs a script in the top frame of the page; the result is dropped.
    virtual void run_script(const std::string& script) = 0;

    // Runs `body` as the body of an async function in the top frame of the
    // page and hands over its awaited value as JSON text, or the error text.
    using evaluation = std::expected<std::string, std::string>;
    virtual void evaluate(const std::string& body, std::function<void(evaluation)> done) = 0;

    virtual void set_title(const std::string& title) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    // The window has the keyboard focus because the operator gave it: they
    // pressed the pointer in it since it was last shown. The focus that a
    // window manager gives a new window by itself does not count.
    virtual bool focused_by_operator() const = 0;
    virtual void unminimize() = 0;
    virtual void close() = 0;

    virtual bool is_visible() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual void toggle_maximize() = 0;
    // Starts moving the window with the pointer, as a title bar drag would.
    virtual void start_drag() = 0;

    virtual std::expected<void, std::string> fullscreen_on(const monitor& screen) = 0;
    virtual std::expected<void, std::string> unfullscreen() = 0;
    // Position of the window's top-left corner; nullopt where the windowing
    // system does not tell (Wayland).
    virtual std::optional<point> position() const = 0;
    virtual std::expected<void, std::string> move_to(point where) = 0;
    // The whole window (frame included) in the desktop's physical pixels;
    // nullopt where the windowing system does not tell (Wayland).
    virtual std::optional<rect> outer_frame() const = 0;
    virtual size inner_size() const = 0;
    virtual void resize(size inner) = 0;
    // The monitor that shows the window, if known. Where the windowing system
    // tells which monitors show a window (Wayland), the one it entered last of
    // those it is still on; elsewhere the one that shows most of it.
    virtual std::optional<monitor> current_monitor() const = 0;
};

// Menus. Accelerators use the portable syntax "CmdOrCtrl+Shift+H": CmdOrCtrl is
// the Control key here. Items whose id starts with "shell:" are the shell's own
// standard items (see host::default_menus) and are carried out by the shell.
struct menu_item {
    std::string id;
    std::string text;
    std::string accelerator;
    bool enabled = true;
    // A check mark, shown ticked or not; none when empty. Choosing the item
    // does not change it: the listener sets it (host::set_menu_item_checked).
    std::optional<bool> checked;
};

struct menu {
    std::string text;
    bool enabled = true;
    std::vector<menu_item> items;  // an item with an empty id is a separator
};

using menu_listener = std::function<void(const std::string& id)>;

enum class dialog_kind { info, warning, error, question };

// Which button holds the keyboard focus when a dialog is shown.
enum class dialog_focus {
    default_button,  // the default button: Return or Space chooses it
    // No button, and the dialog neither takes the keyboard from the window it
    // is over nor blocks it: the user clicks it, or moves to it, to answer.
    none,
};

struct dialog_options {
    // The window to attach to. An output, an empty label or an unknown one:
    // the main window, or none when there is no main window.
    std::string parent_label;
    dialog_kind kind = dialog_kind::info;
    std::string title;
    std::string message;
    std::vector<std::string> buttons;  // e.g. {"Later", "Restart"}; empty: one "OK"
    int default_button = -1;           // the button that Return chooses; -1: none
    dialog_focus focus = dialog_focus::default_button;
    // A question that can wait: not shown while the program is presenting
    // (an output is open or the main window is full screen), but a moment
    // after it stops; one already up is taken down unanswered when
    // presenting starts, and shown again after.
    bool wait_while_presenting = false;
};

// Called once: with the index of the chosen button, or -1 when the dialog was
// closed otherwise or went without an answer (with its parent window, say).
using dialog_answer = std::function<void(int button)>;
// Closes a dialog that is still open or still waiting (its answer is then
// -1); does nothing once it has gone. Main thread only.
using dialog_closer = std::function<void()>;

class host {
public:
    virtual ~host() = default;

    // Windows are owned by the shell and found by label; never hold the
    // pointer across calls into the event loop.
    virtual window* find_window(std::string_view label) = 0;
    // Every window the program has built and that has not gone, in no
    // particular order.
    virtual std::vector<window*> windows() = 0;
    virtual std::expected<window*, std::string> build_window(window_options options) = 0;

    virtual std::vector<monitor> monitors() = 0;
    virtual connection on_monitors_changed(std::function<void()> callback) = 0;
    // Called once for every window that goes, with its label and role, after
    // it has gone (find_window no longer finds it).
    using window_destroyed_listener = std::function<void(const std::string& label, window_role role)>;
    virtual connection on_window_destroyed(window_destroyed_listener callback) = 0;
    // Called with a window's label when the windowing system says that the
    // window has come onto a monitor or left one (Wayland). Hosts that are
    // not told leave it unset.
    virtual connection on_window_monitors_changed(std::function<void(const std::string& label)>) { return {}; }
    // Keeps the screensaver and screen blanking away until the connection ends.
    virtual connection inhibit_idle(const std::string& reason) = 0;

    // Hands an address to the system's default handler; best effort.
    virtual void open_with_system(const std::string& url) = 0;
    // Every dialog of the program goes through here, and so through the
    // rules of dialog_helper.hpp. The returned function closes the dialog;
    // ignoring it leaves the dialog to the user.
    virtual dialog_closer message_dialog(dialog_options options, dialog_answer answer) = 0;

    virtual std::expected<std::filesystem::path, std::string> app_data_dir() = 0;
    virtual std::expected<std::filesystem::path, std::string> download_dir() = 0;

    // The standard menus of this desktop (application, Edit, View, Window, Help).
    virtual std::vector<menu> default_menus() = 0;
    virtual void set_menus(std::vector<menu> menus, menu_listener listener) = 0;
    // Ticks or clears the check mark of an item that set_menus gave one;
    // does nothing for other items.
    virtual void set_menu_item_checked(const std::string& id, bool checked) = 0;

    virtual void set_command_handler(command_handler handler) = 0;
    // Chooses where every download goes, whichever window started it: a
    // popup may have closed by the time its download asks for a name.
    virtual void set_download_handler(download_handler handler) = 0;

    // How work reaches the main thread from any thread (see main_executor.hpp).
    virtual main_executor& executor() = 0;

    // Ends the event loop.
    virtual void quit() = 0;
};

}  // namespace halvane::shell

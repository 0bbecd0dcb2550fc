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
#include "shell/printing.hpp"
#include "shell/window_options.hpp"

namespace halvane::shell {

// A bar above a window's page that tells of a state of the program
// ("Audience blanked"), with a button that ends it.
struct status_bar {
    std::string id;
    std::string text;
    std::string button{};              // its text; empty: no button
    std::function<void()> pressed{};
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
    // Covers the page with black and mutes its sound, or shows and plays it
    // again as it is by then. The page is not told: it goes on as a shown
    // page does (visible, its animation frames running), and nothing reloads.
    virtual void set_blanked(bool blanked) = 0;
    virtual bool blanked() const = 0;
    // Whether the engine plays the page's sound muted.
    virtual bool page_muted() const = 0;
    // A bar above the page that tells of a state of the program, in the
    // order shown; one with the id of a shown one takes its place.
    virtual void show_status_bar(status_bar bar) = 0;
    virtual void hide_status_bar(const std::string& id) = 0;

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

    // The printer and paper that pages print on from now on, and whether the
    // documents that their window's prints_without_asking_at admits print
    // without the dialog (see printing.hpp).
    virtual void set_print_choice(print_choice choice) = 0;
    // The "Printing" dialog over the main window: the printer and the paper
    // of `current` as text (the system's default printer while none is
    // chosen), "Change…" for the printer and page-setup choice of the
    // desktop, "Print without asking" and "Print Test Label". `changed` is
    // called with each change the user makes; the dialog does not keep it.
    virtual void printing_dialog(print_choice current, std::function<void(print_choice)> changed) = 0;

    // The origins whose pages start with notifications allowed, and those
    // with them denied (what Notification.permission says before anything
    // is asked). Asked each time the engine starts a web process; pages
    // already running keep what they started with.
    struct notification_origins {
        std::vector<std::string> allowed{};
        std::vector<std::string> denied{};
    };
    virtual void set_notification_origins(std::function<notification_origins()> source) { (void)source; }

    // How work reaches the main thread from any thread (see main_executor.hpp).
    virtual main_executor& executor() = 0;

    // Ends the event loop.
    virtual void quit() = 0;
};

}  // namespace halvane::shell

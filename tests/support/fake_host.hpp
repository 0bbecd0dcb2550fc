// A host without a display, for unit tests of the code that drives windows:
// scripted monitors that a test changes and announces, windows that record
// the operations made on them, and the executor on a fake loop with a
// virtual clock.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_loop.hpp"
#include "shell/dialog_helper.hpp"
#include "shell/shell.hpp"

namespace halvane::testing {

class fake_window final : public shell::window {
public:
    explicit fake_window(shell::window_options options, std::function<void(std::string)> closed = {})
        : m_options(std::move(options)), m_url(m_options.url), m_closed(std::move(closed)) {}

    // Every operation made on the window, in order: "show", "navigate <url>",
    // "fullscreen_on <connector>", "move_to <x>,<y>", …
    std::vector<std::string> operations;
    const shell::window_options& options() const { return m_options; }

    const std::string& label() const override { return m_options.label; }
    shell::window_role role() const override { return m_options.role; }
    std::string url() const override { return m_url; }
    std::string title() const override { return m_title; }
    std::expected<void, std::string> navigate(const std::string& url) override;
    std::string committed_url() const override { return committed; }
    void blank_then_load(const std::string& url, std::chrono::milliseconds pause) override {
        operations.push_back("blank_then_load " + url + " " + std::to_string(pause.count()) + "ms");
    }
    // Answers at once unless `hung`; the answers held back meanwhile are kept.
    void probe(std::function<void()> answered) override {
        if (hung)
            held_probes.push_back(std::move(answered));
        else
            answered();
    }
    bool page_dialog_open() const override { return dialog_open; }
    void end_page_process() override { operations.push_back("end_page_process"); }
    void end_page_process_for_load() override { operations.push_back("end_page_process_for_load"); }
    void go_back() override { operations.push_back("go_back"); }
    void go_forward() override { operations.push_back("go_forward"); }
    std::string committed;
    bool hung = false;
    bool dialog_open = false;
    std::vector<std::function<void()>> held_probes;
    void run_script(const std::string& script) override { operations.push_back("run_script " + script); }
    void set_blanked(bool blanked) override {
        m_blanked = blanked;
        operations.push_back(blanked ? "blank" : "unblank");
    }
    bool blanked() const override { return m_blanked; }
    bool page_muted() const override { return m_blanked; }
    // The status bars shown, in order.
    std::vector<shell::status_bar> status_bars;
    void show_status_bar(shell::status_bar bar) override;
    void hide_status_bar(const std::string& id) override;
    void evaluate(const std::string& body, std::function<void(evaluation)> done) override;
    void set_title(const std::string& title) override { m_title = title; }
    void show() override;
    void hide() override;
    void focus() override { operations.push_back("focus"); }
    bool focused_by_operator() const override { return operator_clicked; }
    // The operator has clicked the window, which has the keyboard focus since.
    bool operator_clicked = false;
    void unminimize() override { operations.push_back("unminimize"); }
    // Recorded; the window then goes on the loop's next turn, as the host's
    // window-destroyed listeners hear.
    void close() override;
    bool is_visible() const override { return m_visible; }
    bool is_maximized() const override { return m_maximized; }
    bool is_fullscreen() const override { return m_fullscreen; }
    // Full screen as the user's F11 puts it, on no particular screen.
    void set_fullscreen(bool on) { m_fullscreen = on; }
    void toggle_maximize() override;
    void start_drag() override { operations.push_back("start_drag"); }
    std::expected<void, std::string> fullscreen_on(const shell::monitor& screen) override;
    std::expected<void, std::string> unfullscreen() override;
    std::optional<shell::point> position() const override { return m_position; }
    std::expected<void, std::string> move_to(shell::point where) override;
    // From the position and size, in physical pixels; nothing until moved.
    std::optional<shell::rect> outer_frame() const override;
    // False where the windowing system tells no window position (Wayland):
    // then only the monitor that shows the window is known.
    bool reports_position = true;
    // Where the window manager would put the window: tests move it by hand.
    void set_frame(shell::point where, shell::size size) {
        m_position = where;
        m_size = size;
    }
    shell::size inner_size() const override { return m_size; }
    void resize(shell::size inner) override;
    std::optional<shell::monitor> current_monitor() const override { return m_monitor; }
    // Where the compositor shows the window now, as it moves it by itself.
    void set_monitor(std::optional<shell::monitor> monitor) { m_monitor = std::move(monitor); }

private:
    shell::window_options m_options;
    std::string m_url;
    std::string m_title;
    bool m_visible = false, m_maximized = false, m_fullscreen = false, m_blanked = false;
    std::optional<shell::point> m_position;
    shell::size m_size{800, 600};
    std::optional<shell::monitor> m_monitor;
    std::function<void(std::string)> m_closed;
};

class fake_host final : public shell::host {
public:
    explicit fake_host(std::filesystem::path app_data_dir = {});

    fake_loop& loop() { return *m_loop; }
    fake_window* fake(std::string_view label);
    // Builds a plain window of that label and role, as the program would.
    fake_window* add_window(std::string label, shell::window_role role);
    // Replaces the monitor list and tells whoever listens, as a plug or an
    // unplug does.
    void set_monitors(std::vector<shell::monitor> monitors);
    // The command handler that start-up set, as the bridge would call it.
    const shell::command_handler& command_handler() const { return m_command_handler; }
    // Takes a window away as if the user had closed it; the window-destroyed
    // listeners hear of it.
    void destroy_window(std::string_view label);
    // The compositor moves a window to a monitor, and says so.
    void compositor_moves(std::string_view label, const shell::monitor& to);
    // How many idle inhibitions are held.
    int idle_inhibitions = 0;
    std::vector<std::string> opened_with_system;

    shell::window* find_window(std::string_view label) override { return fake(label); }
    std::vector<shell::window*> windows() override;
    std::expected<shell::window*, std::string> build_window(shell::window_options options) override;
    std::vector<shell::monitor> monitors() override { return m_monitors; }
    shell::connection on_monitors_changed(std::function<void()> callback) override;
    shell::connection on_window_destroyed(window_destroyed_listener callback) override;
    shell::connection on_window_monitors_changed(std::function<void(const std::string&)> callback) override;
    shell::connection inhibit_idle(const std::string& reason) override;
    void open_with_system(const std::string& url) override { opened_with_system.push_back(url); }
    shell::dialog_closer message_dialog(shell::dialog_options options, shell::dialog_answer answer) override;
    std::expected<std::filesystem::path, std::string> app_data_dir() override;
    std::expected<std::filesystem::path, std::string> download_dir() override { return m_app_data_dir / "Downloads"; }
    std::vector<shell::menu> default_menus() override { return {}; }
    void set_menus(std::vector<shell::menu> menus, shell::menu_listener listener) override;
    // Ticks the item's mark in `menus`.
    void set_menu_item_checked(const std::string& id, bool checked) override;
    void set_command_handler(shell::command_handler handler) override { m_command_handler = std::move(handler); }
    void set_download_handler(shell::download_handler handler) override { m_download_handler = std::move(handler); }
    void set_print_choice(shell::print_choice choice) override { print_choice = std::move(choice); }
    void printing_dialog(shell::print_choice current, std::function<void(shell::print_choice)> changed) override {
        printing_dialogs.emplace_back(std::move(current), std::move(changed));
    }
    shell::main_executor& executor() override { return m_executor; }
    void quit() override { m_quit = true; }

    // What set_print_choice was given last, and each "Printing" dialog shown.
    shell::print_choice print_choice;
    std::vector<std::pair<shell::print_choice, std::function<void(shell::print_choice)>>> printing_dialogs;

    // What set_menus was given, and dialogs shown with their answers to give
    // and the label of the window each went over ("" for none).
    std::vector<shell::menu> menus;
    shell::menu_listener menu_listener;
    std::vector<std::pair<shell::dialog_options, shell::dialog_answer>> dialogs;
    std::vector<std::string> dialog_parents;
    // Dialogs that the dialog helper holds back until presenting stops.
    std::size_t waiting_dialogs() const { return m_dialogs.waiting(); }
    // Whether the dialog helper has a timer waiting (see dialog_helper::looking).
    bool dialogs_looking() const { return m_dialogs.looking(); }
    // Indexes into `dialogs` of the dialogs that were taken down unanswered
    // (by the program, or by the helper as presenting started).
    std::vector<std::size_t> closed_dialogs;
    bool m_quit = false;

private:
    std::shared_ptr<fake_loop> m_loop;
    shell::main_executor m_executor;
    shell::dialog_helper m_dialogs;
    std::filesystem::path m_app_data_dir;
    std::map<std::string, std::unique_ptr<fake_window>, std::less<>> m_windows;
    std::vector<shell::monitor> m_monitors;
    std::map<int, std::function<void()>> m_monitor_listeners;
    std::map<int, window_destroyed_listener> m_destroyed_listeners;
    std::map<int, std::function<void(const std::string&)>> m_window_monitor_listeners;
    int m_next_listener = 0;
    shell::command_handler m_command_handler;
    shell::download_handler m_download_handler;
};

}  // namespace halvane::testing

// A host that hands every call to the real one and adds a load-finished
// callback to the window it is asked to watch, so that the program's own
// start-up runs unchanged while the benchmark learns when its page loaded.
#pragma once

#include <string>
#include <utility>

#include "shell/shell.hpp"

namespace halvane::bench {

// Passes each call straight to the wrapped host and steps in at one point only, build_window,
// where options carrying the watched label get the stored callback before they go on. Windows,
// connections and errors come back exactly as the real host returned them, so callers hold the
// real objects rather than wrapped ones. The real host is borrowed by reference and must outlive
// this object.
class watching_host final : public shell::host {
public:
    watching_host(shell::host& real, std::string label, std::function<void()> on_load_finished)
        : m_real(real), m_label(std::move(label)), m_on_load_finished(std::move(on_load_finished)) {}

    shell::window* find_window(std::string_view label) override { return m_real.find_window(label); }
    std::expected<shell::window*, std::string> build_window(shell::window_options options) override {
        // The label must match exactly; other windows keep the options they came with. The
        // assignment replaces a load callback already set in the options. The callback is copied
        // rather than moved out, so a window built again under the same label is watched too.
        if (options.label == m_label) options.on_load_finished = m_on_load_finished;
        return m_real.build_window(std::move(options));
    }
    std::vector<shell::monitor> monitors() override { return m_real.monitors(); }
    shell::connection on_monitors_changed(std::function<void()> callback) override {
        return m_real.on_monitors_changed(std::move(callback));
    }
    shell::connection on_window_destroyed(std::function<void(const std::string&)> callback) override {
        return m_real.on_window_destroyed(std::move(callback));
    }
    shell::connection inhibit_idle(const std::string& reason) override { return m_real.inhibit_idle(reason); }
    void open_with_system(const std::string& url) override { m_real.open_with_system(url); }
    shell::dialog_closer message_dialog(shell::dialog_options options, shell::dialog_answer answer) override {
        return m_real.message_dialog(std::move(options), std::move(answer));
    }
    std::expected<std::filesystem::path, std::string> app_data_dir() override { return m_real.app_data_dir(); }
    std::expected<std::filesystem::path, std::string> download_dir() override { return m_real.download_dir(); }
    std::vector<shell::menu> default_menus() override { return m_real.default_menus(); }
    void set_menus(std::vector<shell::menu> menus, shell::menu_listener listener) override {
        m_real.set_menus(std::move(menus), std::move(listener));
    }
    void set_command_handler(shell::command_handler handler) override {
        m_real.set_command_handler(std::move(handler));
    }
    void set_download_handler(shell::download_handler handler) override {
        m_real.set_download_handler(std::move(handler));
    }
    shell::main_executor& executor() override { return m_real.executor(); }
    void quit() override { m_real.quit(); }

private:
    // Borrowed, not owned: nearly every method calls through it.
    shell::host& m_real;
    std::string m_label;
    std::function<void()> m_on_load_finished;
};

}  // namespace halvane::bench

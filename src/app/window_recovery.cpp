#include "app/window_recovery.hpp"

#include <cstdio>
#include <memory>

#include "app/local_pages.hpp"
#include "app/page_recovery.hpp"

namespace halvane::app {

namespace {

void log_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The window is acted on from the main loop's next turn, not from inside
// WebKit's signal, and only if it is still there.
void later(shell::host& host, const std::string& label, std::function<void(shell::window&)> act) {
    host.executor().post([&host, label, act = std::move(act)] {
        if (shell::window* window = host.find_window(label)) act(*window);
    });
}

}  // namespace

void recover_as_output(shell::host& host, shell::window_options& options, std::string address) {
    auto backoff = std::make_shared<output_backoff>();
    options.on_page_ended = [&host, label = options.label, address, backoff](shell::page_end_reason reason) {
        const auto pause = backoff->after_end(recovery_clock::now());
        log_line(page_end_line(label, reason, output_reload_action(pause)));
        later(host, label, [address, pause](shell::window& output) { output.blank_then_load(address, pause); });
    };
    // Only the operator and the program close an output. A close that the
    // engine went through with has stopped the page, which comes back
    // through black.
    options.on_page_close = [&host, label = options.label, address](bool page_closed) {
        if (!page_closed) return shell::decision::deny;
        log_line("[output] " + label + ": a page asked to close the output; it stays and loads its page again");
        later(host, label, [address](shell::window& output) { output.blank_then_load(address, std::chrono::milliseconds(0)); });
        return shell::decision::deny;
    };
}

void recover_as_main_window(shell::host& host, shell::window_options& options) {
    struct state {
        end_counter ends;
        // The address loaded after the last end, until its load has been seen to fail.
        std::string reloading;
    };
    auto shared = std::make_shared<state>();
    options.on_page_ended = [&host, label = options.label, shared](shell::page_end_reason reason) {
        shell::window* main = host.find_window(label);
        if (!main) return;
        std::string address;
        if (shared->ends.record(recovery_clock::now())) {
            shared->ends.reset();
            shared->reloading.clear();
            address = stopped_page_address(reason);
            log_line(page_end_line(label, reason, "showing that the page stopped working, after 5 ends in 2 minutes"));
        } else {
            address = reload_address(main->committed_url());
            shared->reloading = address;
            log_line(page_end_line(label, reason, "loading the page it showed again"));
        }
        later(host, label, [address](shell::window& window) { (void)window.navigate(address); });
    };
    // Only the user and the program close the main window: its page's own
    // window.close() is refused before it reaches the engine, and a close
    // that the engine went through with (another page's opener.close())
    // leaves a page the engine has stopped, which is loaded again.
    options.on_page_close = [&host, label = options.label, shared](bool page_closed) {
        shell::window* main = host.find_window(label);
        if (!main || !page_closed) return shell::decision::deny;
        const std::string address = reload_address(main->committed_url());
        shared->reloading = address;
        log_line("[navigation] a page asked to close \"" + label + "\"; it stays open and loads " + address);
        later(host, label, [address](shell::window& window) { (void)window.navigate(address); });
        return shell::decision::deny;
    };
    // The hosted web app may be out of reach by now: then the program starts
    // over as it does at start-up, on the start page and its offline panel.
    options.on_load_failed = [&host, label = options.label, shared](const std::string& url) {
        if (shared->reloading.empty() || url != shared->reloading) return;
        shared->reloading.clear();
        later(host, label, [](shell::window& window) { (void)window.navigate(std::string(start_page_url)); });
    };
}

void recover_as_popup(shell::host& host, shell::window_options& options) {
    options.on_page_ended = [&host, label = options.label](shell::page_end_reason reason) {
        log_line(page_end_line(label, reason, "closing the window"));
        later(host, label, [](shell::window& popup) { popup.close(); });
    };
}

}  // namespace halvane::app

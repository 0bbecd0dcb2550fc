// Keeps an eye on the pages of the main window and the outputs: a page whose
// process stops answering is noticed even when nobody touches the window.
//
// WebKit only learns that a page hangs when it happens to wait for it (on
// input, say), and a projector that nobody touches would never tell. So
// every couple of seconds the program asks each page's process for a trivial
// answer, outside the page's own scripts. A page with a dialog of its own
// open (alert, confirm, prompt, print) waits for the user and is left alone,
// and so is the main window while one of its popups, which share its
// process, has one.
// When a page has not answered for 10 seconds: an output's process is ended
// and the output comes back as after any end; the main window asks the user
// whether to wait or reload, and the question goes by itself once the page
// answers again.
// Those two times are the defaults of watch_timings, which the program uses;
// tests that start the program in-process give shorter ones.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/page_recovery.hpp"
#include "shell/liveness.hpp"
#include "shell/shell.hpp"

namespace halvane::app {

struct watch_timings {
    std::chrono::milliseconds interval{2000};     // between two rounds of probes
    std::chrono::milliseconds hang_after{10000};  // unanswered this long: the page hangs
};

// Whether one page answers, from the probes sent and the answers seen.
class responsiveness {
public:
    explicit responsiveness(std::chrono::milliseconds hang_after) : m_hang_after(hang_after) {}

    enum class step {
        probe,  // send a probe
        hung,   // send a probe; the page has just been taken for hung
    };
    // Called every tick. While a dialog of the page is open the time does
    // not count; the probe still goes, so that its answer tells when the
    // page runs again.
    step tick(recovery_clock::time_point now, bool dialog_open);
    // An answer came; true when the page had been taken for hung.
    bool answered();
    // The user chose to wait: another full period before it counts again.
    void keep_waiting(recovery_clock::time_point now);
    bool hung() const { return m_hung; }

private:
    std::chrono::milliseconds m_hang_after;
    std::optional<recovery_clock::time_point> m_unanswered_since;
    bool m_hung = false;
};

// The texts of the main window's question.
inline constexpr const char* not_responding_title = "The page is not responding";
inline constexpr const char* not_responding_message =
    "The page in this window has stopped answering. You can wait for it, or reload it; "
    "anything not yet saved on the page may be lost.";
inline constexpr const char* wait_button = "Wait";
inline constexpr const char* reload_button = "Reload";

class page_watch {
public:
    using clock_function = std::function<recovery_clock::time_point()>;
    explicit page_watch(shell::host& host, clock_function now = &recovery_clock::now, watch_timings timings = {});
    ~page_watch();
    page_watch(const page_watch&) = delete;
    page_watch& operator=(const page_watch&) = delete;

    // Ticks every `interval` of its timings on the main thread until stopped.
    void start();
    void stop();
    // One round: probes every watched page and acts on the ones that hang.
    void tick();

private:
    // Whether a dialog that waits for the user holds the window's page.
    bool dialog_holds(shell::window& window);
    void on_answer(const std::string& label);
    void on_hung(const std::string& label, shell::window& window);
    void on_choice(int button);

    shell::host& m_host;
    clock_function m_now;
    watch_timings m_timings;
    std::map<std::string, responsiveness, std::less<>> m_pages;  // by window label
    shell::main_executor::timer m_timer;
    shell::dialog_closer m_close_question;
    bool m_running = false;
    shell::liveness m_alive;
};

}  // namespace halvane::app

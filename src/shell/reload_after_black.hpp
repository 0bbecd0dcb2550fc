// Black first, then the page: how a window loads its page again when the
// program asks it to (an output that could not load, a page whose process
// ended). The window shows black at once, and the page is loaded once the
// pause has passed and the black page is up, so that the old picture never
// stays while the new one loads; a black page that does not come within
// `grace` is not waited for longer.
//
// Fed by the window's events; answers by calling `load` with the address
// ("load now"). Main thread only; timers on the executor.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "shell/main_executor.hpp"

namespace halvane::shell {

class reload_after_black {
public:
    reload_after_black(const main_executor& executor, std::function<void(const std::string& url)> load,
                       std::chrono::milliseconds grace = std::chrono::seconds(1));

    // The window has just been asked to show black; `url` follows.
    void start(std::string url, std::chrono::milliseconds pause);
    // The top frame committed a document: the first one after start is the
    // black page.
    void committed();
    // Nothing is loaded.
    void cancel();
    bool waiting() const { return m_pending.has_value(); }

private:
    void timer_fired();
    void load_when_ready();

    const main_executor& m_executor;
    std::function<void(const std::string&)> m_load;
    std::chrono::milliseconds m_grace;
    struct pending {
        std::string url;
        bool black_up = false;    // the black page has committed
        bool pause_over = false;  // the pause has passed
        bool waited = false;      // the black page has had its grace too
    };
    std::optional<pending> m_pending;
    main_executor::timer m_timer;
};

}  // namespace halvane::shell

// The smallest window this engine can show a page in: a plain GtkWindow
// holding a plain WebKitWebView, with no user scripts, no command bridge, no
// menus, no policies and no saved state. It exists only as the floor that
// the start-up benchmark compares the program with; the program never uses it.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "shell/application.hpp"
#include "shell/shell.hpp"

namespace halvane::shell {

struct bare_page {
    std::string scheme;  // served from `assets`, as the program's local scheme is
    asset_source assets;
    std::string url;  // the page to load, on that scheme
    size inner_size;
};

class bare_web_view {
public:
    virtual ~bare_web_view() = default;
    // Runs `body` as an async function in the page, as window::evaluate does.
    virtual void evaluate(const std::string& body, std::function<void(window::evaluation)> done) = 0;
};

// Shows the window and starts loading; `on_load_finished` is called each
// time the web view finishes a load. Drive the main loop with iterate_until.
// Only one may exist per process: the scheme is registered on WebKit's
// default context, which cannot take it twice.
std::expected<std::unique_ptr<bare_web_view>, std::string> open_bare_web_view(bare_page page,
                                                                              std::function<void()> on_load_finished);

}  // namespace halvane::shell

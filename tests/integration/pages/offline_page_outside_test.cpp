// The offline check-in page outside the program: a plain web view that
// serves the same bytes under the same policy, with no command bridge.
#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "app/local_pages.hpp"
#include "shell/application.hpp"
#include "shell/bare_window.hpp"

namespace halvane::testing {
namespace {

using namespace std::chrono_literals;

TEST(offline_page_outside, asks_to_be_opened_from_the_program) {
    shell::bare_page page;
    page.scheme = std::string(app::local_scheme);
    page.assets = [](const std::string& path) { return app::local_asset_for(path); };
    page.url = std::string(app::offline_page_url);
    page.inner_size = {1000, 700};
    auto view = shell::open_bare_web_view(page, [] {});
    ASSERT_TRUE(view) << view.error();

    // Asks the page again each time its last answer has come back. The
    // answer is shared, since one may still come after the wait has ended.
    struct seen {
        bool asking = false;
        nlohmann::json shown;
    };
    auto state = std::make_shared<seen>();
    auto& shown = state->shown;
    const bool done = shell::iterate_until(
        [&] {
            if (shown.is_object() && !shown["card"].is_null()) return true;
            if (!state->asking) {
                state->asking = true;
                (*view)->evaluate(R"JS(
                    const card = document.getElementById("blocked");
                    return { bridge: window.__HALVANE_IPC__ === undefined ? null : "present",
                             card: card && !card.classList.contains("hidden")
                                   ? document.getElementById("blockedText").textContent : null,
                             working_area: !document.getElementById("app").classList.contains("hidden") };
                )JS",
                                  [state](shell::window::evaluation value) {
                                      state->asking = false;
                                      if (value) state->shown = nlohmann::json::parse(*value, nullptr, false);
                                  });
            }
            return false;
        },
        10s);
    ASSERT_TRUE(done) << shown.dump();
    EXPECT_EQ(shown,
              nlohmann::json(
                  {{"bridge", nullptr}, {"card", "Open this page from the Halvane app."}, {"working_area", false}}));
}

}  // namespace
}  // namespace halvane::testing

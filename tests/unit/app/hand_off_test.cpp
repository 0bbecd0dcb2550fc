// What a window's page may hand to the system by itself: only what the user
// asked for with a click or a key, and the top document's own requests for
// the browser.
#include <gtest/gtest.h>

#include "app/windows.hpp"
#include "config.hpp"
#include "fake_host.hpp"

namespace halvane::app {
namespace {

// Calls the callbacks in a window's options directly, with no window open, and reads what was
// handed on from the fake host's opened_with_system.
class hand_off_test : public ::testing::Test {
protected:
    shell::window_options options() { return standard_window(m_host, "main", "about:blank"); }
    const std::string top = std::string(config::base_url) + "/people";
    testing::fake_host m_host;
};

TEST_F(hand_off_test, a_call_or_a_message_needs_the_users_gesture_in_every_frame) {
    const auto window = options();
    for (const char* address : {"tel:+15551234", "sms:+15551234", "mailto:office@example.org", "whatsapp://send?t=1"}) {
        SCOPED_TRACE(address);
        m_host.opened_with_system.clear();
        // The answer is deny with and without a gesture, because the window itself does not load
        // such an address; only the host's list shows whether it was handed on.
        EXPECT_EQ(window.on_navigation({address, false}), shell::decision::deny);
        EXPECT_TRUE(m_host.opened_with_system.empty()) << "no click: nothing is handed on";
        EXPECT_EQ(window.on_navigation({address, true}), shell::decision::deny);
        EXPECT_EQ(m_host.opened_with_system, (std::vector<std::string>{address})) << "once, for the click";
    }
}

TEST_F(hand_off_test, the_browser_opens_without_a_gesture_only_for_the_top_documents_own_request) {
    const auto window = options();
    struct row {
        const char* name;
        bool gesture;
        std::string referrer;
        bool opens;
    };
    // Without a gesture the referrer must share the top document's origin, not its path: "/x"
    // passes although the top document is "/people". With a gesture, another site's referrer
    // passes too. An empty referrer counts as foreign.
    const row rows[] = {
        {"the top document's script, after a fetch", false, top, true},
        {"the top document's page elsewhere on its origin", false, std::string(config::base_url) + "/x", true},
        {"a frame of another site", false, "https://ads.example/frame.html", false},
        {"no Referer at all", false, "", false},
        {"a frame of another site, clicked", true, "https://ads.example/frame.html", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        m_host.opened_with_system.clear();
        shell::new_window_request request{.url = "https://example.org/notes", .opener = {}, .user_gesture = r.gesture,
                                          .referrer = r.referrer, .top_document = top};
        // No row gets a window inside the program, whether or not the browser opens the address.
        EXPECT_EQ(window.on_new_window(request), nullptr);
        EXPECT_EQ(m_host.opened_with_system.size(), r.opens ? 1u : 0u);
    }
}

}  // namespace
}  // namespace halvane::app

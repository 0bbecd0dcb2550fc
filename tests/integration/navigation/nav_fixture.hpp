// Helpers shared by the navigation tests: the program started on a page of
// the stand-in, and ways to wait for a page, a window or the system opener.
#pragma once

#include <algorithm>
#include <string>

#include "app_fixture.hpp"

namespace halvane::testing {

inline const std::string service_base = "https://app.halvane.test";

class nav_fixture : public app_fixture {
protected:
    // Starts the program and lets the start page hand over to the sign-in
    // page first, so that nothing of the start page races with the test.
    void start_signed_out() {
        ASSERT_NO_FATAL_FAILURE(start_program());
        ASSERT_TRUE(wait_for_page("main", service_base + "/login?app=desktop", 30s));
    }

    // Starts the program and shows `url` in the main window.
    void start_on(const std::string& url) {
        ASSERT_NO_FATAL_FAILURE(start_signed_out());
        ASSERT_NO_FATAL_FAILURE(show_in_main(url));
    }

    void show_in_main(const std::string& url) {
        ASSERT_TRUE(main_window()->navigate(url));
        ASSERT_TRUE(wait_for_page("main", url)) << "main shows " << main_window()->url();
    }

    // Waits until the window's document is `url` and has finished loading.
    bool wait_for_page(const std::string& label, const std::string& url, std::chrono::milliseconds timeout = 15s) {
        const std::string expected = nlohmann::json(url + " complete").dump();
        return wait_for(
            [&] {
                auto* w = host().find_window(label);
                if (!w) return false;
                auto state = try_eval(w, "return location.href + ' ' + document.readyState", 2s);
                return state && *state == expected;
            },
            timeout);
    }

    bool opened(const std::string& url) {
        auto all = opened_with_system();
        return std::ranges::find(all, url) != all.end();
    }

    void forget_opened() {
        std::lock_guard lock(m_opened_lock);
        m_opened.clear();
    }

    // The address of a test page on the given origin.
    static std::string page(const std::string& origin, const std::string& name) { return origin + "/pages/" + name; }
};

}  // namespace halvane::testing

// Only the user and the program close the main window: neither its own
// page's window.close() nor a popup's opener.close() takes it, or the
// outputs that go with it, away. The main window's history holds one entry
// throughout, the case in which the engine lets a script close a window.
#include "screens_fixture.hpp"

namespace halvane::testing {
namespace {

using json = nlohmann::json;

const screen_rect first{0, 0, 1920, 1080};
const screen_rect second{1920, 0, 1280, 1024};
constexpr const char* app_host = "app.halvane.test";

class main_window_close : public screens_fixture {
protected:
    void SetUp() override {
        screens_fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(plug({first, second}));
        ASSERT_NO_FATAL_FAILURE(start_program());
        // In place of the start page, as the web app's sign-in does.
        const std::string page = https_page(app_host);
        eval(main_window(), "location.replace(" + json(page).dump() + "); return true");
        ASSERT_TRUE(wait_for([&] {
            auto state = try_eval(main_window(), "return location.href + ' ' + document.readyState", 2s);
            return state && *state == json(page + " complete").dump();
        }));
        ASSERT_EQ(eval(main_window(), "return history.length"), 1);
        ASSERT_TRUE(command("screens_open_output", {{"kind", "stage"}, {"screen", "VNC-1"}}));
        ASSERT_TRUE(command("screens_open_output", {{"kind", "audience"}, {"screen", "VNC-0"}}));
    }

    // The main window and both outputs are still there a moment later.
    void expect_all_open() {
        shell::iterate_until([] { return false; }, 1500ms);
        EXPECT_NE(host().find_window("main"), nullptr);
        EXPECT_NE(host().find_window("output-stage"), nullptr);
        EXPECT_NE(host().find_window("output-audience"), nullptr);
    }
};

TEST_F(main_window_close, the_pages_own_close_leaves_it_open_and_its_fetch_completes) {
    const auto status = eval(main_window(),
                             "const answer = fetch('/pages/plain.html?after_ms=800');"
                             "window.close();"
                             "return (await answer).status");
    EXPECT_EQ(status, 200);
    expect_all_open();
    EXPECT_TRUE(invoke(main_window(), "offline_status"));
}

TEST_F(main_window_close, a_popup_on_another_site_cannot_close_it) {
    eval(main_window(), "window.open('https://checkout.stripe.com/pages/bridge_probe.html'); return true");
    ASSERT_TRUE(wait_for([&] { return host().find_window("popup-0") != nullptr; }));
    shell::window* popup = host().find_window("popup-0");
    ASSERT_TRUE(wait_for([&] {
        auto state = try_eval(popup, "return document.readyState", 2s);
        return state && *state == "\"complete\"";
    }));
    eval(popup, "opener.close(); return true");
    expect_all_open();
    // The main window's page is the web app's again, and works.
    ASSERT_TRUE(wait_for([&] {
        auto state = try_eval(main_window(), "return location.href + ' ' + document.readyState", 2s);
        return state && *state == json(https_page(app_host) + " complete").dump();
    }));
    EXPECT_TRUE(invoke(main_window(), "offline_status"));
    EXPECT_EQ(eval(popup, "return opener !== null && opener.closed"), false);
}

}  // namespace
}  // namespace halvane::testing

namespace halvane::testing {
namespace {

class output_pages : public main_window_close {};

TEST_F(output_pages, an_outputs_page_opens_no_window_shows_no_sign_in_and_cannot_close_its_window) {
    shell::window* stage = host().find_window("output-stage");
    // Its own page, not the black one it starts with.
    ASSERT_TRUE(wait_for([&] {
        auto page = try_eval(stage, "return location.pathname + ' ' + document.readyState", 2s);
        return page && *page == json("/present/stage complete").dump();
    }));
    const auto handed_before = opened_with_system().size();
    eval(stage, "window.open('/pages/bridge_probe.html'); window.open('https://example.org/'); return true");
    // A 401 frame's load ends by itself: no dialog waits for an answer.
    const auto frame = eval(stage, "const frame = document.createElement('iframe');"
                                   "const loaded = new Promise((done) => { frame.onload = () => done('loaded'); });"
                                   "frame.src = '/auth/slide'; document.body.append(frame);"
                                   "return await Promise.race([loaded,"
                                   "  new Promise((done) => setTimeout(() => done('waiting'), 3000))])");
    EXPECT_EQ(frame, "loaded");
    EXPECT_EQ(host().find_window("popup-0"), nullptr);
    EXPECT_EQ(opened_with_system().size(), handed_before);

    const auto status = eval(stage,
                             "const answer = fetch('/pages/plain.html?after_ms=800');"
                             "window.close();"
                             "return (await answer).status");
    EXPECT_EQ(status, 200);
    shell::iterate_until([] { return false; }, 1500ms);
    ASSERT_NE(host().find_window("output-stage"), nullptr);
    EXPECT_TRUE(wait_until_covers("Halvane Stage", second).has_value()) << "still full screen on its screen";
}

}  // namespace
}  // namespace halvane::testing

// What pages hand to the system without the user: a frame of another site
// can neither open the browser nor start a call by itself, a real click
// still does, and the top document's own script keeps its hand-off.
#include "nav_fixture.hpp"
#include "own_desktop.hpp"

namespace halvane::testing {
namespace {

// It clicks with the pointer of a display of its own.
class nav_hand_off : public on_own_desktop<nav_fixture> {
protected:
    void SetUp() override {
        on_own_desktop::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
        forget_opened();
    }
};

TEST_F(nav_hand_off, a_frame_of_another_site_hands_nothing_on_without_a_click_and_one_thing_with_one) {
    eval(main_window(), R"(
        window.frame_asked = false;
        addEventListener('message', (event) => { if (event.data === 'asked') window.frame_asked = true; });
        const frame = document.createElement('iframe');
        frame.src = 'https://ads.example/pages/nav_frame_hand_off.html';
        frame.style = 'position:fixed;inset:0;width:100%;height:100%;border:0';
        document.body.append(frame);
        await new Promise((done) => { frame.onload = done; });
        return true)");
    // Its three windows and its call have been asked for.
    ASSERT_TRUE(wait_for([&] { return eval(main_window(), "return window.frame_asked") == true; }));
    EXPECT_TRUE(opened_with_system().empty()) << opened_with_system().front();

    main_window()->focus();
    const std::string id =
        command_output("timeout 10 xdotool search --onlyvisible --name '^Halvane$' 2>/dev/null | head -n1");
    ASSERT_FALSE(id.empty());
    command_output("timeout 10 xdotool windowactivate --sync " + id + " mousemove --window " + id +
                   " 640 400 click 1");
    ASSERT_TRUE(wait_for([&] { return !opened_with_system().empty(); }));
    wait_for([] { return false; }, 500ms);
    EXPECT_EQ(opened_with_system(), (std::vector<std::string>{"tel:+15550000"}));
}

TEST_F(nav_hand_off, the_top_documents_script_opens_the_browser_after_a_fetch) {
    // Long after anything the user did: a timer, then a request.
    eval(main_window(), R"(
        setTimeout(async () => {
            await fetch('/pages/plain.html');
            window.open('https://example.org/after-fetch');
        }, 1500);
        return true)");
    EXPECT_TRUE(wait_for([&] { return opened("https://example.org/after-fetch"); }));
}

}  // namespace
}  // namespace halvane::testing

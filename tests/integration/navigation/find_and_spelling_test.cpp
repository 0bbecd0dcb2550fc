// What a browser gives every page and the program gives its windows too:
// Find… in the page, spell checking in its text fields, and the file chooser
// of a file field. Typed and clicked on a display of the test's own.
#include "nav_fixture.hpp"
#include "own_desktop.hpp"

namespace halvane::testing {
namespace {

using json = nlohmann::json;

// Drives the running program with real keys and clicks through xdotool and checks the results
// through the page, the find bar's state, the recorded context menus and X window properties.
// SetUp loads the page, stores the main window's X id and activates that window, because keys go
// to whichever window has the focus. Clicks use the stored id, so they need a SetUp that got
// through. Effects arrive asynchronously, so the tests poll with wait_for after an input before
// they rely on its result.
class page_tools : public on_own_desktop<nav_fixture> {
protected:
    void SetUp() override {
        on_own_desktop::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_on(page_address));
        m_main_id = command_output("timeout 10 xdotool search --onlyvisible --name '^Halvane$' 2>/dev/null | head -n1");
        ASSERT_FALSE(m_main_id.empty());
        command_output("timeout 10 xdotool windowactivate --sync " + m_main_id);
    }
    static void press(const std::string& keys) { command_output("timeout 10 xdotool key --clearmodifiers " + keys); }
    void click_main(int button) {
        command_output("timeout 10 xdotool mousemove --window " + m_main_id + " 640 420 click " +
                       std::to_string(button));
    }
    // A missing bar and a closed one both read as "(closed)", so a wait can compare one string.
    std::string matches() {
        const auto bar = find_bar("main");
        return bar && bar->open ? bar->matches : "(closed)";
    }

    const std::string page_address = page(service_base, "nav_find_spell.html");
    std::string m_main_id;
};

TEST_F(page_tools, ctrl_f_finds_and_counts_in_the_page_and_escape_gives_the_page_the_keyboard) {
    press("ctrl+f");
    command_output("timeout 10 xdotool type --delay 30 psalm");
    EXPECT_TRUE(wait_for([&] { return matches() == "3 matches"; })) << matches();
    // The first match is the page's selection.
    EXPECT_EQ(eval(main_window(), "return getSelection().toString().toLowerCase()"), "psalm");
    // The letter is appended to the text already typed, making "psalmx"; the BackSpace below
    // restores "psalm" and its three matches.
    command_output("timeout 10 xdotool type --delay 30 x");
    EXPECT_TRUE(wait_for([&] { return matches() == "No matches"; })) << matches();
    press("BackSpace");
    EXPECT_TRUE(wait_for([&] { return matches() == "3 matches"; })) << matches();

    press("Escape");
    EXPECT_TRUE(wait_for([&] { return matches() == "(closed)"; }));
    EXPECT_TRUE(wait_for([&] { return eval(main_window(), "return document.hasFocus()") == true; }));
    // The keys are the page's again.
    eval(main_window(), "window.keys = []; document.onkeydown = (e) => keys.push(e.key); return true");
    press("a");
    EXPECT_TRUE(wait_for([&] { return eval(main_window(), "return keys") == json({"a"}); }));
}

TEST_F(page_tools, a_misspelt_word_gets_guesses_in_its_context_menu_and_a_correct_one_none) {
    const auto guesses_for = [&](const std::string& word) {
        std::string words;
        // Repeating the word 400 times fills the text area with it, so that the click at a fixed
        // point lands on a copy.
        for (int i = 0; i < 400; ++i) words += word + " ";
        eval(main_window(), "const t = document.getElementById('words'); t.hidden = false; t.value = " +
                                json(words).dump() + "; t.focus(); return true");
        // Menus of earlier calls stay in the list, so only growth beyond this count proves that
        // the click opened a new one; otherwise back() could return the guesses of the previous
        // word.
        const auto before = context_menus().size();
        click_main(3);
        EXPECT_TRUE(wait_for([&] { return context_menus().size() > before; })) << "no context menu";
        press("Escape");
        int guesses = 0;
        const auto menus = context_menus();
        if (menus.size() > before)
            for (const auto& item : menus.back().items) guesses += item.action == "spelling-guess";
        return guesses;
    };
    EXPECT_GT(guesses_for("chruch"), 0);
    EXPECT_EQ(guesses_for("church"), 0);
}

TEST_F(page_tools, a_file_field_opens_the_file_chooser_over_the_window_that_asked) {
    // Stretched over the whole viewport, the field receives the click wherever it falls in the
    // page.
    eval(main_window(), "const f = document.getElementById('file'); f.hidden = false;"
                        "f.style = 'position:fixed;inset:0;width:100%;height:100%'; return true");
    click_main(1);
    std::string chooser;
    EXPECT_TRUE(wait_for([&] {
        for (const char* title : {"Open File", "Upload File", "Select File"}) {
            chooser = command_output(std::string("timeout 10 xdotool search --onlyvisible --name '^") + title +
                                     "$' 2>/dev/null | head -n1");
            if (!chooser.empty()) return true;
        }
        return false;
    }));
    ASSERT_FALSE(chooser.empty());
    const std::string line = command_output("xprop -id " + chooser + " WM_TRANSIENT_FOR 2>/dev/null");
    // xprop prints the id in hex and xdotool in decimal: from "# 0x1e00003" the parse starts at
    // "0x1e00003" and gives "31457283", the form m_main_id has.
    const auto at = line.find("# 0x");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_EQ(std::to_string(std::stoul(line.substr(at + 2), nullptr, 16)), m_main_id);
    command_output("timeout 10 xdotool windowactivate --sync " + chooser + " key Escape");
}

}  // namespace
}  // namespace halvane::testing

// A page of the web app that calls window.print() with "Print without
// asking" on: the job goes at once to the chosen printer, on the chosen
// label, and the window's notice tells where; a printer that cannot print
// gets no job and the notice says so; an outside page, and every page with
// the setting off, gets the print dialog over its window.
#include <gio/gio.h>

#include <chrono>
#include <thread>

#include "own_desktop.hpp"
#include "printing_fixture.hpp"

namespace halvane::testing {
namespace {

using clock_type = std::chrono::steady_clock;

const std::string tag_page = "https://app.halvane.test/pages/print_tag.html";

long since_ms(clock_type::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
}

class printing : public printing_fixture {};

TEST_F(printing, a_page_of_the_web_app_prints_at_once_on_the_chosen_label) {
    ASSERT_NO_FATAL_FAILURE(start_with({label_setup(), true}));
    ASSERT_NO_FATAL_FAILURE(show_in_main(tag_page));
    const auto before = m_printers->output_time(print_server::labels);
    const auto asked = clock_type::now();
    eval(main_window(), "setTimeout(() => window.print(), 0); return true");
    ASSERT_TRUE(wait_for([&] { return m_printers->wait_for_output(print_server::labels, before, 0ms); }, 10s))
        << "nothing reached the printer's file";
    std::printf("[print] from print() to the printer's file: %ld ms\n", since_ms(asked));
    EXPECT_NE(m_printers->output_text(print_server::labels).find("Ada Lovelace"), std::string::npos)
        << m_printers->output_text(print_server::labels);
    const std::string info = m_printers->output_info(print_server::labels);
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       252 x 102 pts"), std::string::npos) << info;
    ASSERT_TRUE(wait_for([&] { return !notices("main").empty(); }));
    EXPECT_EQ(notices("main").front(), "Printed on Welcome Desk Labels.");
    // Nothing else came on screen: the main window alone.
    EXPECT_EQ(other_windows(), std::vector<std::string>{});
    EXPECT_EQ(m_printers->jobs(print_server::labels), 1);
}

TEST_F(printing, the_web_apps_own_popup_prints_its_tag_at_once) {
    ASSERT_NO_FATAL_FAILURE(start_with({label_setup(), true}));
    ASSERT_NO_FATAL_FAILURE(show_in_main("https://app.halvane.test/pages/plain.html"));
    const auto before = m_printers->output_time(print_server::labels);
    eval(main_window(), "window.open('/pages/print_tag.html?print', '_blank', 'popup,width=400,height=200'); return true");
    ASSERT_TRUE(wait_for([&] { return m_printers->wait_for_output(print_server::labels, before, 0ms); }, 10s));
    EXPECT_NE(m_printers->output_text(print_server::labels).find("Sunday Service"), std::string::npos);
    EXPECT_TRUE(shown_windows("Print").empty());
}

// The "Printing" dialog, from the application menu.
TEST_F(printing, print_test_label_prints_one_page_on_the_chosen_label) {
    ASSERT_NO_FATAL_FAILURE(start_with({label_setup(), false}));
    g_action_group_activate_action(G_ACTION_GROUP(g_application_get_default()), "menu",
                                   g_variant_new_string("printing"));
    ASSERT_TRUE(wait_for([&] { return !printing_dialogs().empty(); }));
    const auto dialog = printing_dialogs().front();
    EXPECT_EQ(dialog.printer, "Welcome Desk Labels");
    EXPECT_EQ(dialog.paper, "Label 89 x 36 mm");
    EXPECT_FALSE(dialog.without_asking);
    const auto before = m_printers->output_time(print_server::labels);
    dialog.press("Print Test Label");
    ASSERT_TRUE(wait_for([&] { return m_printers->wait_for_output(print_server::labels, before, 0ms); }, 10s));
    EXPECT_NE(m_printers->output_text(print_server::labels).find("Halvane test label"), std::string::npos);
    const std::string info = m_printers->output_info(print_server::labels);
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       252 x 102 pts"), std::string::npos) << info;
    EXPECT_EQ(m_printers->jobs(print_server::labels), 1);
    ASSERT_TRUE(wait_for([&] { return !notices("main").empty(); }));
    EXPECT_EQ(notices("main").front(), "Printed on Welcome Desk Labels.");
    // Ticking "Print without asking" is kept, and the web app prints at once.
    dialog.press("Print without asking");
    EXPECT_EQ(app::read_print_choice(*host().app_data_dir()).without_asking, true);
    ASSERT_NO_FATAL_FAILURE(show_in_main(tag_page));
    const auto printed = m_printers->output_time(print_server::labels);
    eval(main_window(), "setTimeout(() => window.print(), 0); return true");
    EXPECT_TRUE(wait_for([&] { return m_printers->wait_for_output(print_server::labels, printed, 0ms); }, 10s));
}

struct unavailable_case {
    const char* name;
    const char* printer;
};
void PrintTo(const unavailable_case& c, std::ostream* out) { *out << c.name; }

class printing_unavailable : public printing_fixture, public ::testing::WithParamInterface<unavailable_case> {};

TEST_P(printing_unavailable, sends_no_job_and_says_so) {
    const auto& printer = GetParam().printer;
    ASSERT_NO_FATAL_FAILURE(start_with({label_setup(printer), true}));
    ASSERT_NO_FATAL_FAILURE(show_in_main(tag_page));
    const auto asked = clock_type::now();
    eval(main_window(), "setTimeout(() => window.print(), 0); return true");
    ASSERT_TRUE(wait_for([&] { return !notices("main").empty(); }, 10s));
    std::printf("[print] from print() to the notice: %ld ms\n", since_ms(asked));
    EXPECT_EQ(notices("main").front(), std::string(printer) + " is not available, so nothing was printed.");
    // It stays until dismissed, and nothing went.
    wait_for([] { return false; }, 500ms);
    EXPECT_EQ(notices("main").size(), 1u);
    EXPECT_EQ(m_printers->jobs(printer), 0);
    EXPECT_EQ(other_windows(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(printers, printing_unavailable,
                         ::testing::Values(unavailable_case{"paused", print_server::paused},
                                           unavailable_case{"rejecting", print_server::rejecting},
                                           unavailable_case{"missing", "unplugged"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The print dialog holds the page's call until it is answered, so it is
// looked for, and closed, from outside the program, on a display of the
// test's own (it takes the keyboard).
class printing_dialog : public on_own_desktop<printing_fixture> {
protected:
    // Calls print() in the main window and answers the dialog that should
    // come; returns the X id of the window it was attached to ("" for none).
    std::string dialog_parent_of_print() {
        std::string dialog, parent;
        std::thread watcher([&] {
            const auto deadline = clock_type::now() + 20s;
            while (dialog.empty() && clock_type::now() < deadline) {
                const auto found = shown_windows("Print");
                if (!found.empty()) dialog = found.front();
                else std::this_thread::sleep_for(100ms);
            }
            if (dialog.empty()) return;
            parent = x_transient_for(dialog);
            command_output("timeout 10 xdotool windowactivate --sync " + dialog + " key Escape");
        });
        eval(main_window(), "setTimeout(() => window.print(), 0); return true");
        wait_for([&] { return !dialog.empty() && shown_windows("Print").empty(); }, 25s);
        watcher.join();
        return parent;
    }
    std::string main_x_id() { return shown_windows("Halvane").empty() ? "" : shown_windows("Halvane").front(); }
};

TEST_F(printing_dialog, an_outside_page_gets_the_dialog_with_the_setting_on) {
    ASSERT_NO_FATAL_FAILURE(start_with({label_setup(), true}));
    ASSERT_NO_FATAL_FAILURE(show_in_main("https://example.org/pages/print_tag.html"));
    const auto main_id = main_x_id();
    EXPECT_EQ(dialog_parent_of_print(), main_id);
    EXPECT_EQ(m_printers->jobs(print_server::labels), 0);
}

TEST_F(printing_dialog, a_broken_setting_file_is_no_choice_and_the_web_app_gets_the_dialog) {
    ASSERT_NO_FATAL_FAILURE(start_host());
    testing::write_file(*host().app_data_dir() / app::print_settings_file, "{\"print_without_asking\":tr");
    ASSERT_NO_FATAL_FAILURE(start_signed_out());
    ASSERT_NO_FATAL_FAILURE(show_in_main(tag_page));
    EXPECT_EQ(dialog_parent_of_print(), main_x_id());
    EXPECT_EQ(m_printers->jobs(print_server::labels), 0);
}

TEST_F(printing_dialog, the_web_app_gets_the_dialog_with_the_setting_off) {
    ASSERT_NO_FATAL_FAILURE(start_with({label_setup(), false}));
    ASSERT_NO_FATAL_FAILURE(show_in_main(tag_page));
    const auto main_id = main_x_id();
    EXPECT_EQ(dialog_parent_of_print(), main_id);
    EXPECT_EQ(m_printers->jobs(print_server::labels), 0);
}

}  // namespace
}  // namespace halvane::testing

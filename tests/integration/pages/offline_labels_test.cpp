// The offline check-in page's labels, printed for real: with "Print without
// asking" on, a check-in's "Print tag and receipt" sends one job of two
// labels to the tests' own print server, with the same pick-up code on both,
// and the queue is as it was.
#include <cctype>

#include "app/print_settings.hpp"
#include "files/file_system.hpp"
#include "offline_page.hpp"
#include "print_server.hpp"

namespace halvane::testing {
namespace {

class offline_labels : public offline_page_fixture {
protected:
    // Before the program: it finds the print server as it starts.
    print_server m_printers;
};

TEST_F(offline_labels, a_tag_and_its_receipt_print_in_one_job_of_two_labels_with_the_same_code) {
    start_host();
    const auto folder = host().app_data_dir();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(app::write_print_choice(files::system_file_system(), *folder, {label_setup(), true}));
    save_snapshot({{"people", json::array({person("p-john", "John", "Smith", "M-1001")})},
                   {"events", json::array({{{"id", "e1"}, {"name", "First service"}, {"date", wednesday_date}}})},
                   {"event_types", json::array({"Sunday Service", "Midweek Service"})},
                   {"branches", json::array()},
                   {"generated_at", "2026-12-15T18:00:00Z"}});
    open_offline_page();
    ASSERT_TRUE(wait_until_ready()) << page()->url();

    click_check_in("p-john");
    ASSERT_TRUE(wait_for_toast("John checked in"));
    ASSERT_TRUE(wait_for_stored(1));
    const json stored = stored_queue();
    const auto before = m_printers.output_time(print_server::labels);
    eval(page(), "document.querySelector('#checkinPrint [data-print=\"receipt\"]').click(); return true");
    ASSERT_TRUE(wait_for([&] { return m_printers.wait_for_output(print_server::labels, before, 0ms); }, 15s))
        << "nothing reached the printer";

    EXPECT_EQ(m_printers.jobs(print_server::labels), 1);
    const std::string info = m_printers.output_info(print_server::labels);
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       252 x 102 pts"), std::string::npos) << info;
    const std::string shown = eval(page(), "return document.querySelector('#checkinPrint .code').textContent");
    ASSERT_EQ(shown.rfind("Pick-up code ", 0), 0u) << shown;
    const std::string code = shown.substr(std::string("Pick-up code ").size());
    const std::string text = m_printers.output_text(print_server::labels);
    // The text with no white space: the code's letters are spaced out on the
    // label, and the PDF's text reader may read a space between them.
    const auto squeezed = [](std::string words) {
        std::erase_if(words, [](unsigned char c) { return std::isspace(c) != 0; });
        return words;
    };
    const std::string printed = squeezed(text);
    // The tag (name, service, code), then the receipt (its heading, the code, the name).
    std::size_t at = 0;
    for (const std::string& expected : {std::string("John Smith"), std::string("First service"), code,
                                        std::string("Pick-up receipt"), code, std::string("John Smith")}) {
        const auto found = printed.find(squeezed(expected), at);
        ASSERT_NE(found, std::string::npos) << expected << " in:\n" << text;
        at = found + squeezed(expected).size();
    }
    EXPECT_EQ(stored_queue(), stored) << "printing changed the queue";
}

}  // namespace
}  // namespace halvane::testing

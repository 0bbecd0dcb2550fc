// Downloads land in the user's download folder under names that never
// overwrite a file; a download that fails gives its name back.
#include <sys/inotify.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "app/download_names.hpp"
#include "nav_fixture.hpp"

namespace halvane::testing {
namespace {

class nav_downloads : public nav_fixture {
protected:
    void SetUp() override {
        nav_fixture::SetUp();
        m_downloads = m_home / "Downloads";
    }

    // Every entry of the download folder with its content.
    std::map<std::string, std::string> folder() {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_downloads, ec)) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            out[entry.path().filename().string()] = entry.is_regular_file() ? text.str() : "<folder>";
        }
        return out;
    }

    // A link to the stand-in's attachment, followed like a page's export link.
    void follow_download_link(const std::string& name) {
        eval(main_window(), "location.href = '/download/" + name + "'; return true");
    }

    std::filesystem::path m_downloads;
};

TEST_F(nav_downloads, the_same_name_three_times_gets_numbered) {
    ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
    auto dir = host().download_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, m_downloads);

    const std::string content = "content of report.pdf";
    follow_download_link("report.pdf");
    ASSERT_TRUE(wait_for([&] {
        return folder() == std::map<std::string, std::string>{{"report.pdf", content}};
    })) << nlohmann::json(folder()).dump();

    // Two more started together, from two frames, still get a name each.
    eval(main_window(), R"js(
        for (var i = 0; i < 2; ++i) {
          var frame = document.createElement("iframe");
          frame.src = "/download/report.pdf";
          document.body.appendChild(frame);
        }
        return true;)js");
    const std::map<std::string, std::string> expected{
        {"report.pdf", content}, {"report (1).pdf", content}, {"report (2).pdf", content}};
    EXPECT_TRUE(wait_for([&] { return folder() == expected; })) << nlohmann::json(folder()).dump();
    // Downloads leave the page alone.
    EXPECT_EQ(main_window()->url(), page(service_base, "nav_plain.html"));
}

// A desktop that switched its Downloads folder off names the home folder as
// the download folder. A download named like a shell's start-up file must not
// land there, nor anywhere as a hidden file.
class nav_downloads_with_folder_switched_off : public nav_downloads {
protected:
    void SetUp() override {
        nav_downloads::SetUp();
        std::ofstream(m_home / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/\"\n";
        std::filesystem::remove(m_downloads);
    }

    std::set<std::string> files_in_home() {
        std::set<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(m_home))
            if (!entry.is_directory()) out.insert(entry.path().filename().string());
        return out;
    }
};

TEST_F(nav_downloads_with_folder_switched_off, a_hidden_name_lands_visible_in_downloads) {
    ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
    auto dir = host().download_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, m_downloads) << "the home folder is no download folder";
    EXPECT_TRUE(std::filesystem::is_directory(m_downloads)) << "made when missing";

    follow_download_link(".bash_aliases");
    ASSERT_TRUE(wait_for([&] {
        const auto now = folder();
        return now.size() == 1 && now.begin()->second == "content of .bash_aliases";
    })) << nlohmann::json(folder()).dump();
    EXPECT_FALSE(folder().begin()->first.starts_with('.')) << folder().begin()->first;
    EXPECT_EQ(files_in_home(), std::set<std::string>{}) << "nothing lands directly in the home folder";
}

TEST_F(nav_downloads, a_failed_download_gives_its_name_back) {
    ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
    // The web view writes into a file beside the destination before it moves
    // it there; a folder in that place makes the download fail.
    const auto blocker = m_downloads / "report.pdf.wkdownload";
    std::filesystem::create_directory(blocker);

    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, m_downloads.c_str(), IN_CREATE | IN_DELETE), 0);
    bool reserved = false, given_back = false;
    auto read_events = [&] {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->len && std::string(event->name) == "report.pdf") {
                    if (event->mask & IN_CREATE) reserved = true;
                    if ((event->mask & IN_DELETE) && reserved) given_back = true;
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return given_back;
    };

    follow_download_link("report.pdf");
    EXPECT_TRUE(wait_for(read_events));
    close(watch);
    EXPECT_TRUE(reserved);
    EXPECT_FALSE(folder().contains("report.pdf"));

    // The next download of that name gets the plain name again.
    std::error_code ignored;
    std::filesystem::remove(blocker, ignored);
    follow_download_link("report.pdf");
    EXPECT_TRUE(wait_for([&] {
        return folder() == std::map<std::string, std::string>{{"report.pdf", "content of report.pdf"}};
    })) << nlohmann::json(folder()).dump();
}

// Percent escapes of a name, as the stand-in expects a UTF-8 name in its path.
std::string percent_encoded(const std::string& text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

TEST_F(nav_downloads, names_too_long_for_the_folder_are_shortened_and_keep_their_extension) {
    ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
    // 150 Cyrillic letters are 300 bytes, more than a file name may hold.
    std::string cyrillic;
    for (int i = 0; i < 150; ++i) cyrillic += "\xd0\xb6";
    // Complete: the empty file that holds a name is gone or filled.
    const auto all_complete = [&](std::size_t count) {
        const auto now = folder();
        return now.size() == count && std::ranges::all_of(now, [](const auto& entry) { return !entry.second.empty(); });
    };
    follow_download_link(percent_encoded(cyrillic + ".pdf"));
    ASSERT_TRUE(wait_for([&] { return all_complete(1); })) << nlohmann::json(folder()).dump();
    const std::string saved = folder().begin()->first;
    EXPECT_LE(saved.size(), 255u);
    EXPECT_TRUE(saved.ends_with(".pdf")) << saved;
    EXPECT_TRUE(cyrillic.starts_with(saved.substr(0, saved.size() - 4))) << "cut inside a letter: " << saved;
    EXPECT_EQ(folder().begin()->second, "content of " + percent_encoded(cyrillic + ".pdf"));

    // Three downloads of a name of 254 bytes: three names that fit, each
    // with the extension, the second and third numbered.
    const std::string stem(250, 'a');
    for (std::size_t i = 0; i < 3; ++i) {
        follow_download_link(stem + ".pdf");
        ASSERT_TRUE(wait_for([&] { return all_complete(2 + i); })) << nlohmann::json(folder()).dump();
    }
    std::vector<std::string> endings;
    for (const auto& [name, content] : folder()) {
        if (name == saved) continue;
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(name.starts_with("aaaaaaaaaa")) << name;
        EXPECT_EQ(content, "content of " + stem + ".pdf");
        endings.push_back(name.substr(name.find_first_not_of('a')));
    }
    std::ranges::sort(endings);
    EXPECT_EQ(endings, (std::vector<std::string>{" (1).pdf", " (2).pdf", ".pdf"}));
}

TEST_F(nav_downloads, a_popup_that_closes_itself_still_gets_a_name_that_overwrites_nothing) {
    ASSERT_NO_FATAL_FAILURE(start_on(page(service_base, "nav_plain.html")));
    std::ofstream(m_downloads / "report.pdf") << "the user's own report";
    // The popup starts the download, and closes itself once the request has
    // reached the server, which answers a second later.
    eval(main_window(), "window.open('/pages/nav_download_popup.html'); return true");
    ASSERT_TRUE(wait_for([&] { return host().find_window("popup-0") != nullptr; }));
    ASSERT_TRUE(wait_for([&] {
        for (const auto& request : m_stand_in->requests())
            if (request["path"] == "/slow-download/report.pdf") return true;
        return false;
    }));
    if (auto* popup = host().find_window("popup-0")) eval(popup, "setTimeout(() => window.close(), 0); return true");
    ASSERT_TRUE(wait_for([&] { return host().find_window("popup-0") == nullptr; }));
    const std::map<std::string, std::string> expected{{"report.pdf", "the user's own report"},
                                                      {"report (1).pdf", "content of report.pdf"}};
    EXPECT_TRUE(wait_for([&] { return folder() == expected; })) << nlohmann::json(folder()).dump();
}

// The handler's side of the same promise, for the end states the web view
// does not clean up after itself.
TEST(nav_download_names, a_reserved_name_is_given_back_only_by_a_failed_download_and_only_while_unused) {
    struct row {
        const char* name;
        bool succeeded;
        std::function<void(const std::filesystem::path&)> meanwhile;
        bool file_stays;
    };
    const auto nothing = [](const std::filesystem::path&) {};
    const row rows[] = {
        {"failed", false, nothing, false},
        {"succeeded with an empty file", true, nothing, true},
        {"failed after writing into the placeholder", false,
         [](const std::filesystem::path& p) { std::ofstream(p) << "somebody's text"; }, true},
        {"failed after another download took the name", false,
         [](const std::filesystem::path& p) {
             std::filesystem::remove(p);
             auto other = app::reserve_download_path(p.parent_path(), p.filename().string());
             ASSERT_EQ(other.path, p.string());
         },
         true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const temp_folder made("halvane-names");
        const std::filesystem::path& folder = made.path();
        auto reserved = app::reserve_download_path(folder, "report.pdf");
        ASSERT_TRUE(reserved.allow_overwrite);
        ASSERT_TRUE(reserved.on_finished);
        r.meanwhile(reserved.path);
        reserved.on_finished(reserved.path, r.succeeded);
        EXPECT_EQ(std::filesystem::exists(reserved.path), r.file_stays);
    }
}

}  // namespace
}  // namespace halvane::testing

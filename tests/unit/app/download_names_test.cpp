/*
 * Checks how a download gets its file name and its place on disk. The first tests are tables over
 * pure functions: picking a name from the proposed path or the address, adding a number, and
 * shortening to a byte limit. The fixture tests then work in a real temporary folder, where
 * choosing a destination also creates an empty file to reserve it. That file is what makes the
 * next request for the same name take another number, so the order of calls within a test matters.
 */
#include "app/download_names.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace halvane::app {
namespace {

namespace fs = std::filesystem;

struct name_case {
    const char* name;
    std::string_view proposed_path;
    std::string_view url;
    std::string_view expected;
};

// The last part of the proposed path is tried first, then the last segment of the address without
// query and fragment, and finally "download". An empty name, "." or "..", or one that is not UTF-8
// moves on to the next source. A leading dot becomes an underscore, and only that one:
// "...profile" gives "_..profile".
TEST(download_names, file_name) {
    const name_case cases[] = {
        {"proposed_name", "/home/ann/Downloads/report.pdf", "https://web.halvane.app/x/export", "report.pdf"},
        {"proposed_bare_name", "report.pdf", "", "report.pdf"},
        {"address_segment_when_nothing_proposed", "", "https://example.org/files/minutes.txt?v=2#p", "minutes.txt"},
        {"percent_escapes_kept", "", "https://example.org/a%20b%2Fc.pdf", "a%20b%2Fc.pdf"},
        {"proposed_folder_without_name", "/home/ann/Downloads/", "https://example.org/list.csv", "list.csv"},
        {"proposed_name_not_utf8", "/tmp/\xff\xfe.pdf", "https://example.org/list.csv", "list.csv"},
        {"proposed_dot", ".", "https://example.org/list.csv", "list.csv"},
        {"proposed_dot_dot", "/tmp/..", "https://example.org/list.csv", "list.csv"},
        {"proposed_with_climbing_folders", "../../etc/passwd", "", "passwd"},
        {"address_ends_in_slash", "", "https://example.org/files/", "download"},
        {"address_without_path", "", "https://example.org", "download"},
        {"address_segment_dot_dot", "", "https://example.org/files/..", "download"},
        {"address_path_not_absolute", "", "data:text/plain,hello", "download"},
        {"no_address", "", "", "download"},
        // A download is never a hidden file, such as a shell's start-up file.
        {"proposed_hidden_name", "/home/ann/.bash_aliases", "https://example.org/x", "_bash_aliases"},
        {"proposed_hidden_name_with_extension", ".config.json", "", "_config.json"},
        {"address_segment_hidden", "", "https://example.org/files/.xsessionrc", "_xsessionrc"},
        {"dots_after_the_first_kept", "...profile", "", "_..profile"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(download_file_name(row.proposed_path, row.url), row.expected);
    }
}

struct numbered_case {
    const char* name;
    std::string_view file_name;
    unsigned long number;
    std::string_view expected;
};

// The number goes before the last extension, and a dot in first place does not start an extension,
// so ".env" becomes ".env (1)". The two halves are checked for UTF-8 separately: a bad stem is
// replaced by "download", while a bad extension is dropped.
TEST(download_names, numbered_name) {
    const numbered_case cases[] = {
        {"extension", "report.pdf", 1, "report (1).pdf"},
        {"only_the_last_extension", "archive.tar.gz", 1, "archive.tar (1).gz"},
        {"no_extension", "notes", 1, "notes (1)"},
        {"only_dot_first", ".env", 1, ".env (1)"},
        {"trailing_dot_kept", "memo.", 1, "memo (1)."},
        {"dotted_hidden_name", ".config.json", 2, ".config (2).json"},
        {"no_leading_zeros", "report.pdf", 999, "report (999).pdf"},
        {"past_999", "report.pdf", 1000, "report (1000).pdf"},
        {"stem_not_utf8", "\xc3(.pdf", 1, "download (1).pdf"},
        {"extension_not_utf8", "scan.\xed\xa0\x80", 1, "scan (1)"},
        {"utf8_kept", "m\xc3\xb8te.pdf", 1, "m\xc3\xb8te (1).pdf"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(numbered_name(row.file_name, row.number), row.expected);
    }
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct fitted_case {
    const char* name;
    std::string file_name;
    unsigned long number;
    std::size_t limit;
    std::string expected;
};

// The limit counts bytes, and number 0 means that no number is added. Only the stem gives way: "
// (1).pdf" takes 8 of 255 bytes, which leaves 247 for it. A cut never splits a letter, so 247
// bytes hold 82 three-byte letters (246 bytes) and the result is one byte under the limit.
TEST(download_names, names_are_shortened_to_what_the_folder_takes) {
    const std::string zhe = "\xd0\xb6";       // two bytes
    const std::string euro = "\xe2\x82\xac";  // three bytes
    // When the extension alone does not fit, the name is cut as a whole and the number goes at the
    // very end: 251 bytes of name and 4 of " (3)" make 255.
    const fitted_case cases[] = {
        {"short_name_unchanged", "report.pdf", 0, 255, "report.pdf"},
        {"exactly_the_limit", std::string(251, 'a') + ".pdf", 0, 255, std::string(251, 'a') + ".pdf"},
        {"numbered_past_the_limit", std::string(250, 'a') + ".pdf", 1, 255, std::string(247, 'a') + " (1).pdf"},
        {"two_digit_number", std::string(250, 'a') + ".pdf", 12, 255, std::string(246, 'a') + " (12).pdf"},
        {"cut_between_letters", repeated(zhe, 150) + ".pdf", 0, 255, repeated(zhe, 125) + ".pdf"},
        {"cut_before_a_wide_letter", repeated(euro, 100) + ".txt", 1, 255, repeated(euro, 82) + " (1).txt"},
        {"no_extension", std::string(300, 'b'), 2, 255, std::string(251, 'b') + " (2)"},
        {"extension_alone_too_long", "a." + std::string(300, 'x'), 0, 255, "a." + std::string(253, 'x')},
        {"extension_too_long_numbered", "a." + std::string(300, 'x'), 3, 255, "a." + std::string(249, 'x') + " (3)"},
        {"small_file_system", "quarterly report.pdf", 1, 14, "quarte (1).pdf"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string fitted = fitted_name(row.file_name, row.number, row.limit);
        EXPECT_EQ(fitted, row.expected);
        // Also guards the table itself against an expected name longer than its limit.
        EXPECT_LE(fitted.size(), row.limit);
    }
}

class download_folder : public ::testing::Test {
protected:
    void add_file(const std::string& name, std::string_view text = "") const {
        std::ofstream(m_folder / name, std::ios::binary) << text;
    }
    std::string file_text(const std::string& name) const {
        std::ifstream in(m_folder / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Chooses a destination in the test folder, checks that it was reserved there, and returns
    // just the file name. The reserved file stays behind, so each call changes what the next one
    // finds.
    std::string choose(std::string_view proposed, std::string_view url = "https://example.org/") const {
        const auto chosen = choose_download_destination(m_folder, {std::string{url}, std::string{proposed}});
        EXPECT_TRUE(chosen.has_value());
        // EXPECT_TRUE lets the test go on, so an empty result has to be caught before it is
        // dereferenced.
        if (!chosen) return {};
        // Reserved: an empty file that only this download may overwrite.
        EXPECT_TRUE(chosen->allow_overwrite);
        EXPECT_EQ(fs::path(chosen->path).parent_path(), m_folder);
        EXPECT_TRUE(fs::is_regular_file(chosen->path));
        EXPECT_EQ(fs::file_size(chosen->path), 0U);
        return fs::path(chosen->path).filename().string();
    }

    halvane::testing::temp_folder m_made{"halvane-downloads"};
    // Initialised from m_made, so it must stay declared after it.
    const fs::path m_folder = m_made.path();
};

TEST_F(download_folder, same_name_three_times) {
    EXPECT_EQ(choose("/elsewhere/report.pdf"), "report.pdf");
    EXPECT_EQ(choose("/elsewhere/report.pdf"), "report (1).pdf");
    EXPECT_EQ(choose("/elsewhere/report.pdf"), "report (2).pdf");
}

struct taken_case {
    const char* name;
    std::vector<std::string> existing;  // a name ending in "/" is a folder
    std::string_view proposed;
    std::string_view url;
    std::string_view expected;
};

// All rows share one folder and nothing is removed between them, so a new row needs names that no
// earlier row has created or reserved. Names are made visible before the search: ".profile" is
// looked for as "_profile", which is why an existing ".profile" does not lead to a number.
TEST_F(download_folder, name_already_taken) {
    const taken_case cases[] = {
        {"double_extension", {"archive.tar.gz"}, "archive.tar.gz", "", "archive.tar (1).gz"},
        {"no_extension", {"notes"}, "notes", "", "notes (1)"},
        {"leading_dot_made_visible", {"_env"}, ".env", "", "_env (1)"},
        {"hidden_file_of_that_name_left_alone", {".profile"}, ".profile", "", "_profile"},
        {"trailing_dot", {"memo."}, "memo.", "", "memo (1)."},
        {"fallback_name", {"download"}, "", "https://example.org/files/", "download (1)"},
        {"first_free_number", {"plan.txt", "plan (1).txt", "plan (3).txt"}, "plan.txt", "", "plan (2).txt"},
        {"folder_of_that_name", {"photos/"}, "photos", "", "photos (1)"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (const auto& name : row.existing) {
            if (name.ends_with('/')) {
                fs::create_directory(m_folder / name);
            } else {
                add_file(name);
            }
        }
        EXPECT_EQ(choose(row.proposed, row.url), row.expected);
    }
}

TEST_F(download_folder, never_overwrites_when_999_numbers_are_taken) {
    add_file("report.pdf", "the first report");
    // Together with the plain name this takes every candidate up to "report (999).pdf", so the
    // search has to go on to 1000.
    for (int n = 1; n <= 999; ++n) add_file(numbered_name("report.pdf", n), "older");
    EXPECT_EQ(choose("report.pdf"), "report (1000).pdf");
    EXPECT_EQ(file_text("report.pdf"), "the first report");
}

TEST_F(download_folder, never_writes_through_a_link) {
    const auto outside = m_folder / "outside";
    fs::create_directory(outside);
    // The link's target does not exist, so a check that follows links would call the name free,
    // and creating the file would then make target.pdf in the other folder. The link itself has to
    // count as taken.
    fs::create_symlink(outside / "target.pdf", m_folder / "report.pdf");  // dangling
    EXPECT_EQ(choose("report.pdf"), "report (1).pdf");
    EXPECT_FALSE(fs::exists(outside / "target.pdf"));
}

TEST_F(download_folder, names_cannot_leave_the_folder) {
    EXPECT_EQ(reserve_download_path(m_folder, "../escape.txt").path, (m_folder / "escape.txt").string());
    EXPECT_EQ(reserve_download_path(m_folder, "/etc/passwd").path, (m_folder / "passwd").string());
    EXPECT_EQ(reserve_download_path(m_folder, "..").path, (m_folder / "download").string());
    EXPECT_EQ(reserve_download_path(m_folder, "../.bashrc").path, (m_folder / "_bashrc").string());
    // The explicit length keeps the zero byte in the name. Such a name falls back to "download",
    // which the ".." line above has already reserved, hence the number.
    EXPECT_EQ(reserve_download_path(m_folder, std::string_view{"a\0b", 3}).path, (m_folder / "download (1)").string());
}

TEST_F(download_folder, downloads_started_together_get_different_paths) {
    constexpr int downloads = 8;
    // Sized before the threads start, so the references stay valid and each thread writes only its
    // own element.
    std::vector<std::string> paths(downloads);
    {
        std::vector<std::jthread> workers;
        for (auto& path : paths) {
            workers.emplace_back([this, &path] { path = reserve_download_path(m_folder, "report.pdf").path; });
        }
    }
    // The block above has joined the threads, so the paths can be read without a lock. Eight
    // different paths mean report.pdf and the numbers 1 to 7, so "report (7).pdf" must exist.
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), static_cast<std::size_t>(downloads));
    EXPECT_TRUE(fs::exists(m_folder / "report (7).pdf"));
}

// Nothing can be created in a folder that does not exist. The path is still given, but without
// leave to overwrite, because no file there was reserved for this download.
TEST_F(download_folder, missing_folder_gives_an_unreserved_path) {
    const auto missing = m_folder / "gone";
    const auto chosen = choose_download_destination(missing, {"https://example.org/report.pdf", ""});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->path, (missing / "report.pdf").string());
    EXPECT_FALSE(chosen->allow_overwrite);
    EXPECT_FALSE(fs::exists(missing));
}

// Without a folder the result is empty, even though both an address and a proposed path are at
// hand.
TEST(download_names, no_download_folder_keeps_the_proposed_destination) {
    const std::expected<fs::path, std::string> no_folder = std::unexpected("no download folder");
    EXPECT_FALSE(choose_download_destination(no_folder, {"https://example.org/a.pdf", "/tmp/a.pdf"}).has_value());
}

}  // namespace
}  // namespace halvane::app

// The script hashes compiled into the program match the scripts of the pages
// as they are served, and the staging step that computes them is right.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "config.hpp"
#include "page_files.hpp"
#include "pages/script_hashes.hpp"
#include "test_paths.hpp"

namespace {

using halvane::test::only_inline_script;
using halvane::test::pages_source_dir;
using halvane::test::pages_stage_dir;
using halvane::test::read_file;
using halvane::test::sha256_source_expression;
using halvane::test::write_file;

constexpr std::string_view placeholder = "@HALVANE_BASE_URL@";

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since that matches at every position
// and the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The same file name is looked up in the source and in the stage directory, so one row serves both
// tests below.
struct page_case {
    const char* name;
    const char* file;
    std::string_view compiled_hash;
};

class compiled_page : public testing::TestWithParam<page_case> {};

// The hash is worked out again from the staged page, independently of the step that wrote the
// header. A single changed byte between the script tags, even a space, gives another hash, and a
// browser would then not accept the script by its hash.
TEST_P(compiled_page, hash_is_that_of_the_served_script) {
    const std::string page = read_file(pages_stage_dir / GetParam().file);
    const std::optional<std::string> script = only_inline_script(page);
    ASSERT_TRUE(script.has_value()) << "expected exactly one <script> element";
    EXPECT_EQ(GetParam().compiled_hash, sha256_source_expression(*script));
    // 32 digest bytes make 44 base64 characters; with "sha256-" and the two quotes that is 44 + 7
    // + 2 = 53.
    EXPECT_EQ(GetParam().compiled_hash.size(), 53u);
}

TEST_P(compiled_page, served_text_is_the_source_with_the_base_address_filled_in) {
    const std::string source = read_file(pages_source_dir / GetParam().file);
    const std::string staged = read_file(pages_stage_dir / GetParam().file);
    // A missing file reads as empty, so without this check two missing files would pass as equal.
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(staged, replace_all(source, placeholder, halvane::config::base_url));
    // Searches for the common beginning only, so a placeholder with any other ending that was left
    // unfilled is found too.
    EXPECT_EQ(staged.find("@HALVANE_"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(pages, compiled_page,
                         testing::Values(page_case{"start_page", "index.html", halvane::pages::index_script_hash},
                                         page_case{"offline_page", "offline.html", halvane::pages::offline_script_hash},
                                         page_case{"stopped_page", "stopped.html",
                                                   halvane::pages::stopped_script_hash}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(start_page, falls_back_to_the_compiled_in_base_address) {
    const std::string staged = read_file(pages_stage_dir / "index.html");
    const std::string literal = "\"" + std::string(halvane::config::base_url) + "\"";
    // A page without exactly one script counts as empty text here, so the search finds nothing and
    // the test fails. The quotes are part of the search, so the address must stand as a complete
    // string in the script.
    EXPECT_NE(only_inline_script(staged).value_or("").find(literal), std::string::npos);
}

// The staging step run by hand on small pages.

struct staging_case {
    // The name also becomes part of the working directory's name, so it must be usable as a file
    // name.
    const char* name;
    const char* page;
    const char* base_url;
    std::optional<std::string_view> hash;  // nullopt: the step must fail...
    // Every case without a hash has to set this, because the test searches the log for it.
    const char* error = nullptr;           // ...saying this
};

// Inside single quotes the shell takes every character literally except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'. The cases need this, as one base address
// contains a double quote, a semicolon and brackets.
std::string shell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

class staging_step : public testing::TestWithParam<staging_case> {
protected:
    void SetUp() override {
        // The process id and the case name keep cases that run at the same time in separate
        // processes out of each other's files.
        m_dir = std::filesystem::path(testing::TempDir()) /
                ("halvane-pages-" + std::to_string(::getpid()) + "-" + GetParam().name);
        // Clears what an earlier, interrupted run with the same process id may have left. Only src
        // is created here, so the step has to make the out directory itself.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "src");
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Runs the step on one page; the exit status, with the output in log.txt.
    int run(const staging_case& c) {
        write_file(m_dir / "src" / "page.html", c.page);
        // CMake needs the -D settings before -P, or the script does not see them. The log lies
        // outside out because the shell opens it before the step has had a chance to create that
        // directory.
        const std::string command =
            shell_quoted(halvane::testing::paths::cmake_command) + " -DSOURCE_DIR=" + shell_quoted((m_dir / "src").string()) +
            " -DSTAGE_DIR=" + shell_quoted((m_dir / "out").string()) +
            " -DHEADER=" + shell_quoted((m_dir / "out" / "hashes.hpp").string()) +
            " -DBASE_URL=" + shell_quoted(c.base_url) + " -DPAGES=page.html -P " +
            shell_quoted(halvane::testing::paths::pages_staging_script) + " >" + shell_quoted((m_dir / "log.txt").string()) + " 2>&1";
        const int status = std::system(command.c_str());
        // system returns a wait status that has to be taken apart. A step that was ended by a
        // signal gives -1, which the test does not mistake for success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Empty when the step wrote no header, since a missing file reads as empty text.
    std::string header() const { return read_file(m_dir / "out" / "hashes.hpp"); }
    // The step's output with its line wrapping folded into single spaces.
    std::string log() const {
        // CMake wraps long messages, so a searched phrase may be split over two lines. "is not", a
        // line break, two spaces and "an origin" become "is not an origin". Blanks at the very
        // start are dropped.
        std::string folded;
        for (char c : read_file(m_dir / "log.txt")) {
            const bool space = c == ' ' || c == '\n';
            if (!space || (!folded.empty() && folded.back() != ' ')) {
                folded += space ? ' ' : c;
            }
        }
        return folded;
    }

    std::filesystem::path m_dir;
};

TEST_P(staging_step, hashes_the_script_or_refuses_the_page) {
    const staging_case& c = GetParam();
    const int status = run(c);
    if (!c.hash) {
        EXPECT_NE(status, 0) << header();
        // The exit status alone is not enough: a step that could not start or broke for another
        // reason also ends with a non-zero status. The message shows that the page was refused for
        // the expected reason.
        EXPECT_NE(log().find(c.error), std::string::npos) << log();
        return;
    }
    ASSERT_EQ(status, 0) << log();
    // The constant is named after the page, so page.html gives page_script_hash. Searching for the
    // whole declaration checks the type, the name and the value together.
    const std::string expected =
        "inline constexpr std::string_view page_script_hash = \"" + std::string(*c.hash) + "\";";
    EXPECT_NE(header().find(expected), std::string::npos) << header();
}

// Expected hashes are known answers: the first is the example of the content
// security policy standard; the second was computed with openssl over the
// script text with the address filled in.
INSTANTIATE_TEST_SUITE_P(
    cases, staging_step,
    testing::Values(
        staging_case{"reference_example", "<!doctype html><p>Hi</p><script>alert('Hello, world.');</script>",
                     "https://app.example.test", "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='"},
        staging_case{"address_filled_in_before_hashing",
                     "\xC3\xA9<script type=\"text/javascript\">\n"
                     "var x = \"@HALVANE_BASE_URL@\"; // \xC3\xBC;[x]\n</script>\n",
                     "http://127.0.0.1:8080", "'sha256-Xc4LVpGcXGOaaMcjwZKFS/SJQmBCDSzQFwLxCpyHYlw='"},
        staging_case{"no_script", "<p>nothing to run</p>", "https://app.example.test", std::nullopt,
                     "no inline script"},
        staging_case{"two_scripts", "<script>a()</script><script>b()</script>", "https://app.example.test",
                     std::nullopt, "more than one script"},
        staging_case{"script_from_a_file", "<script src=\"a.js\"></script>", "https://app.example.test", std::nullopt,
                     "must be inline"},
        staging_case{"unclosed_script", "<script>a()", "https://app.example.test", std::nullopt, "not closed"},
        staging_case{"address_that_would_end_the_string", "<script>var u = \"@HALVANE_BASE_URL@\";</script>",
                     "https://app.example.test\";alert(1)//", std::nullopt, "is not an origin"},
        staging_case{"address_with_a_path", "<script>var u = \"@HALVANE_BASE_URL@\";</script>",
                     "https://app.example.test/login", std::nullopt, "is not an origin"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Checks the script that is put into pages at two levels. The first tests compare text: how values
 * are escaped for string literals and regular expressions, and how the template is filled. The
 * parameterised test then writes a filled script to a temporary folder and has Node.js run it
 * under the harness, one scenario per process. The harness reports through its exit status, and
 * what it printed becomes the failure message.
 */
#include "app/bootstrap_script.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.hpp"
#include "temp_folder.hpp"
#include "test_paths.hpp"

namespace halvane::app {
namespace {

struct escape_case {
    const char* name;
    std::string_view text;
    std::string_view expected;
};

TEST(bootstrap_script, string_literals) {
    // The expected texts are raw strings that include the outer quotes, so \n there is a backslash
    // and a letter, not a line break. Bytes above ASCII must pass through unchanged.
    const escape_case cases[] = {
        {"plain", "https://web.example.org", R"("https://web.example.org")"},
        {"empty", "", R"("")"},
        {"double_quote", R"(a"b)", R"("a\"b")"},
        {"backslash", R"(a\b)", R"("a\\b")"},
        {"line_break_return_tab", "a\nb\rc\td", R"("a\nb\rc\td")"},
        {"single_quote_and_unicode_kept", "l'\xc3\xa9glise", "\"l'\xc3\xa9glise\""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(js_string_literal(row.text), row.expected);
    }
}

TEST(bootstrap_script, regex_text) {
    // The slash is escaped as well, since it would end a regex literal. A line break cannot stand
    // in one either, so control characters become two-digit \x escapes.
    const escape_case cases[] = {
        {"dots", "halvane.app", R"(halvane\.app)"},
        {"hyphen_and_digits_kept", "my-church1.org", R"(my-church1\.org)"},
        {"every_pattern_character", R"(\^$.|?*+()[]{}/)", R"(\\\^\$\.\|\?\*\+\(\)\[\]\{\}\/)"},
        {"control_characters", "a\nb\x7f", R"(a\x0ab\x7f)"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(js_regex_text(row.text), row.expected);
    }
}

TEST(bootstrap_script, values_inserted_once_each_and_never_refilled) {
    // A value that looks like one of the template's markers stays as it is.
    const auto script = bootstrap_script("https://@PLATFORM@.example.org", "mac", "example.org");
    EXPECT_NE(script.find(R"(window.__HALVANE_URL__ = "https://@PLATFORM@.example.org";)"), std::string::npos);
    EXPECT_NE(script.find(R"(window.__HALVANE_PLATFORM__ = "mac";)"), std::string::npos);
    EXPECT_EQ(script.find("@BASE_URL@"), std::string::npos);
    EXPECT_EQ(script.find("@DOMAIN_PATTERN@"), std::string::npos);
}

TEST(bootstrap_script, compiled_in_settings) {
    EXPECT_EQ(bootstrap_script(), bootstrap_script(config::base_url, config::platform_name, config::service_domain));
}

// The script's behaviour, run by Node.js on a stand-in page (see
// bootstrap_harness.js). The values are those the script was filled with.
struct filled_values {
    std::string base;
    std::string platform;
    std::string domain;
};

struct behaviour_case {
    const char* scenario;
    filled_values values;
};

// GoogleTest needs unique names of letters, digits and underscores. Scenarios occur with both
// value sets, so the index tells them apart: clicks_11 and clicks_12.
std::string case_name(const ::testing::TestParamInfo<behaviour_case>& info) {
    return std::string{info.param.scenario} + "_" + std::to_string(info.index);
}

const filled_values usual{"https://web.halvane.app", "mac", "halvane.app"};
// Values no real build has, to show the literals hold whatever they carry.
const filled_values awkward{"https://we\"b\\x\n\t.example\r", "li\"nux", "my-church.example.org"};

const behaviour_case behaviour_cases[] = {
    {"globals_and_nothing_else", usual},
    {"globals_and_nothing_else", awkward},
    {"classes_on_an_existing_root", usual},
    {"classes_on_an_existing_root", awkward},
    {"classes_when_the_root_arrives_later", usual},
    {"classes_on_domcontentloaded_when_no_observer", usual},
    {"cookie_on_the_service_domain_and_its_subdomains", usual},
    {"cookie_on_the_service_domain_and_its_subdomains", awkward},
    {"no_cookie_elsewhere", usual},
    {"refused_cookie_is_ignored", usual},
    {"click_listener_in_capture_phase", usual},
    {"clicks", usual},
    {"clicks", awkward},
};

// Runs a program and collects what it prints; the exit status, or -1.
std::pair<int, std::string> run(const std::vector<std::string>& command) {
    std::array<int, 2> pipe_ends{};
    if (::pipe(pipe_ends.data()) != 0) return {-1, "pipe failed"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::dup2(pipe_ends[1], STDERR_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        // The pointers borrow from command, which outlives the call, and the null entry ends the
        // list. execv returns only on failure; _exit then ends the child with 127 without running
        // the test program's exit handlers.
        std::vector<char*> argv;
        for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    std::string output;
    std::array<char, 4096> buffer{};
    // The output is drained before waitpid, as a child that fills the pipe would block while the
    // parent waited for it. The read ends only once every write end is closed, including the
    // parent's own.
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer.data(), buffer.size())) > 0;) output.append(buffer.data(), n);
    ::close(pipe_ends[0]);
    int status = 0;
    // A failed fork, a failed wait and a child ended by a signal all give -1, so none can pass for
    // exit status 0.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {-1, output};
    return {WEXITSTATUS(status), output};
}

class bootstrap_behaviour : public ::testing::TestWithParam<behaviour_case> {};

TEST_P(bootstrap_behaviour, in_a_page) {
    const std::string node = halvane::testing::paths::node;
    if (node.empty()) GTEST_SKIP() << "Node.js is not installed";
    const auto& [scenario, values] = GetParam();

    const halvane::testing::temp_folder folder("halvane-bootstrap");
    const auto script_file = folder.path() / (std::string(scenario) + ".js");
    // The temporary stream closes at the end of this statement, so the whole script is on disk
    // before Node.js opens it.
    std::ofstream(script_file) << bootstrap_script(values.base, values.platform, values.domain);
    const nlohmann::json filled = {{"base", values.base}, {"platform", values.platform}, {"domain", values.domain}};

    // The values also travel as one JSON argument, which lets the harness compare them with what
    // the script holds. No shell is involved, so the quotes and line breaks in the awkward set
    // need no quoting.
    const auto [status, output] = run({node, halvane::testing::paths::bootstrap_harness, script_file.string(), filled.dump(), scenario});
    EXPECT_EQ(status, 0) << output;
}

INSTANTIATE_TEST_SUITE_P(scenarios, bootstrap_behaviour, ::testing::ValuesIn(behaviour_cases), case_name);

}  // namespace
}  // namespace halvane::app

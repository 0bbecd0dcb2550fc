// A version on its trial whose old process has gone: when it takes the
// program's place itself, and when it leaves it.
#include "update/handover.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "temp_folder.hpp"

namespace halvane::update {
namespace {

// Reads the file byte for byte; the empty braces are the end iterator. A file that cannot be
// opened gives an empty string, which matches neither "old" nor "new".
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(handover_test, a_side_files_name_gives_its_program) {
    // A side file is a dot, the program's name, ".update-" and a suffix, in the program's own
    // folder. The name may hold dots itself, so "my.prog" comes back whole and is not cut at its
    // first dot.
    EXPECT_EQ(program_of_side_file("/opt/h/.halvane.update-AbCdEfGh12"), std::filesystem::path("/opt/h/halvane"));
    EXPECT_EQ(program_of_side_file("/opt/h/.my.prog.update-AbCdEfGh12"), std::filesystem::path("/opt/h/my.prog"));
    // Each of these lacks one part: the whole pattern, the program's name, the leading dot, and
    // the dash with its suffix.
    for (const char* other : {"/opt/h/halvane", "/opt/h/.update-AbCdEfGh12", "/opt/h/halvane.update-AbCdEfGh12",
                              "/opt/h/.halvane.updated"})
        EXPECT_EQ(program_of_side_file(other), std::nullopt) << other;
}

struct left_trial_case {
    const char* name;
    bool side_file = true;         // runs from a side file
    bool reported = true;          // has written its report
    // Null means that no record is written at all.
    const char* record = "own";    // the trial record names: "own" side file, "other", or none
    bool held = false;             // the old process still holds the record's lock
    placement expected{};
};

class left_trial_test : public ::testing::TestWithParam<left_trial_case> {};

// The first row meets every condition, and each later row changes one of them. A lock still held
// or a report not yet written can change with time, so the answer is to look again; a record that
// is missing or names another trial, or a program that is no side file, settles the matter.
INSTANTIATE_TEST_SUITE_P(
    cases, left_trial_test,
    ::testing::Values(left_trial_case{"old_process_gone", true, true, "own", false, placement::placed_itself},
                      left_trial_case{"old_process_waits", true, true, "own", true, placement::look_again},
                      left_trial_case{"not_reported_yet", true, false, "own", false, placement::look_again},
                      left_trial_case{"another_trials_record", true, true, "other", false, placement::settled},
                      left_trial_case{"no_record", true, true, nullptr, false, placement::settled},
                      left_trial_case{"not_a_side_file", false, true, "own", false, placement::settled}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(left_trial_test, takes_the_place_only_once_reported_and_left) {
    const auto& c = GetParam();
    testing::temp_folder install("halvane-install"), data("halvane-data");
    const auto program = install.path() / "halvane";
    // "halvane-copy" does not have the form of a side file's name, so no program can be derived
    // from it.
    const auto running = install.path() / (c.side_file ? ".halvane.update-AbCdEfGh12" : "halvane-copy");
    std::ofstream(program) << "old";
    std::ofstream(running) << "new";
    if (c.reported) report_started(data.path(), "1.4.0");
    const auto record = data.path() / trial_record_name;
    if (c.record)
        std::ofstream(record) << R"({"side_file":")"
                              << (std::string(c.record) == "own" ? running.filename().string() : ".halvane.update-x")
                              << R"("})";
    // A lock of another open file description, as the old process's.
    const int old_process = ::open(record.c_str(), O_RDONLY | O_CLOEXEC);
    if (c.held) {
        // LOCK_NB makes a lock that cannot be had fail the test at once instead of blocking it.
        ASSERT_EQ(::flock(old_process, LOCK_EX | LOCK_NB), 0);
    }

    EXPECT_EQ(place_left_trial(running, data.path(), "1.4.0"), c.expected);
    const bool placed = c.expected == placement::placed_itself;
    // The contents tell which file is in place: "new" under the program's name means that the
    // running file was moved there, and its side name must then be gone. In all other cases both
    // files stay as they were.
    EXPECT_EQ(slurp(program), placed ? "new" : "old");
    EXPECT_EQ(std::filesystem::exists(running), !placed);
    // Without a record there is nothing to compare: the file never existed, while the check would
    // expect it to be there still.
    if (c.record) {
        EXPECT_EQ(std::filesystem::exists(record), !placed) << "the record goes with the trial";
    }
    // In the row without a record the open failed and gave -1. Closing also drops the lock, so it
    // has to come after the call under test.
    if (old_process >= 0) ::close(old_process);
}

TEST(handover_test, a_report_of_another_version_is_not_this_ones) {
    testing::temp_folder install("halvane-install"), data("halvane-data");
    const auto running = install.path() / ".halvane.update-AbCdEfGh12";
    std::ofstream(install.path() / "halvane") << "old";
    std::ofstream(running) << "new";
    // Everything else is as in the row that gets placed: a side file, its own record and no lock.
    // Only the version differs, 1.3.0 reported against 1.4.0 running, so the report counts as not
    // yet written and the program keeps its old contents.
    report_started(data.path(), "1.3.0");
    std::ofstream(data.path() / trial_record_name) << R"({"side_file":".halvane.update-AbCdEfGh12"})";
    EXPECT_EQ(place_left_trial(running, data.path(), "1.4.0"), placement::look_again);
    EXPECT_EQ(slurp(install.path() / "halvane"), "old");
}

}  // namespace
}  // namespace halvane::update

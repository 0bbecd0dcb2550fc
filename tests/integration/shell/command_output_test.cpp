// The tests' way to run X clients and other commands: what a command prints,
// and a deadline past which it is ended with everything it started, so that a
// stuck X client fails the check after it instead of holding the test.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "app_fixture.hpp"

namespace halvane::testing {
namespace {

// Ended: no longer in the process table, or ended and not yet reaped.
bool ended(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto after_name = line.rfind(')');
    return after_name != std::string::npos && line.compare(after_name + 2, 1, "Z") == 0;
}

TEST(command_output_test, returns_what_the_command_printed_without_the_last_line_breaks) {
    EXPECT_EQ(command_output("printf 'one\\ntwo\\n\\n'"), "one\ntwo");
    EXPECT_EQ(command_output("true"), "");
}

TEST(command_output_test, a_command_past_its_deadline_is_ended_with_what_it_started) {
    temp_folder folder;
    const auto pid_file = folder.path() / "pid";
    const auto started = std::chrono::steady_clock::now();
    const auto out = command_output("echo begun; sleep 60 & echo $! > '" + pid_file.string() + "'; wait", 500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(out, "begun");
    const auto sleeper = read_file(pid_file);
    ASSERT_FALSE(sleeper.empty());
    const auto pid = sleeper.substr(0, sleeper.find('\n'));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!ended(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(ended(pid)) << "sleep " << pid << " is still running";
}

}  // namespace
}  // namespace halvane::testing

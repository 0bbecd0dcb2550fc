// A test that hangs prints the stacks of its threads before ctest ends it.
#include <chrono>
#include <string>
#include <thread>

#include "app_fixture.hpp"
#include "hang_report.hpp"

namespace halvane::testing {
namespace {

// Run only by the cases below, each in a process of its own.
TEST(hang_report_test, DISABLED_a_test_that_hangs) {
    report_a_hang_after(std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(hang_report_test, DISABLED_a_test_that_crashes) {
    report_a_hang_after(std::chrono::seconds(60));
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

TEST(hang_report_test, a_test_that_hangs_prints_the_stacks_of_its_threads_and_ends) {
    const auto started = std::chrono::steady_clock::now();
    const auto out = command_output("/proc/" + std::to_string(::getpid()) +
                                        "/exe --gtest_also_run_disabled_tests "
                                        "--gtest_filter=hang_report_test.DISABLED_a_test_that_hangs 2>&1",
                                    50s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 50s);
    EXPECT_NE(out.find("The test is still running after 1 s"), std::string::npos) << out;
    // The hanging test's own frame, with its file and line.
    EXPECT_NE(out.find("TestBody() () at "), std::string::npos) << out;
    EXPECT_NE(out.find("hang_report_test.cpp:"), std::string::npos) << out;
    EXPECT_EQ(out.find("[  PASSED  ]"), std::string::npos) << out;
}

TEST(hang_report_test, a_test_that_crashes_prints_the_stacks_of_its_threads_and_ends_with_the_signal) {
    const auto out = command_output("/proc/" + std::to_string(::getpid()) +
                                        "/exe --gtest_also_run_disabled_tests "
                                        "--gtest_filter=hang_report_test.DISABLED_a_test_that_crashes 2>&1; "
                                        "echo \"status $?\"",
                                    50s);
    EXPECT_NE(out.find("The test process received signal 11"), std::string::npos) << out;
    EXPECT_NE(out.find("hang_report_test.cpp:"), std::string::npos) << out;
    // 128 + SIGSEGV: the shell saw the process end by the signal itself.
    EXPECT_NE(out.find("status 139"), std::string::npos) << out;
}

}  // namespace
}  // namespace halvane::testing

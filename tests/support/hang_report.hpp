// A test that hangs would only be ended by ctest's timeout, with nothing said
// about where it stood, and a crash says nothing but its signal. Armed by the
// fixtures, this prints the stacks of every thread of the test process
// (through gdb) once the test has run for the given time, and then aborts it;
// and from then on, when the process receives a fatal signal.
#pragma once

#include <chrono>

namespace halvane::testing {

// Arms the report for the test that is running; it is disarmed when the test
// ends, after its fixture's tear-down.
void report_a_hang_after(std::chrono::seconds after);

}  // namespace halvane::testing

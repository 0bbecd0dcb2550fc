// The engine's child processes of the program under test, found below this
// process (the program runs in it), for tests that end them from outside as
// a crash or the out-of-memory killer would. The web processes run inside
// bubblewrap, so they are found by name among all descendants, not as
// children.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace halvane::testing {

// The kernel's short names (15 characters at most).
inline constexpr std::string_view web_process_name = "WebKitWebProces";
inline constexpr std::string_view network_process_name = "WebKitNetworkPr";

// The processes below this one with that short name.
std::vector<pid_t> engine_processes(std::string_view name);

// How long ago the process started (in steps of the kernel's clock tick);
// nullopt once it has ended.
std::optional<std::chrono::milliseconds> process_age(pid_t pid);

// How many threads the process runs; 0 once it has ended.
int thread_count(pid_t pid);

// Whether the process is gone from the system (ended and reaped by its parent).
bool process_gone(pid_t pid);

// Sends SIGKILL to each of them; returns how many were sent one.
std::size_t kill_processes(const std::vector<pid_t>& pids);

// CPU time (user and system) used so far by this process and everything
// below it, in clock ticks, as /proc tells it.
unsigned long long tree_cpu_ticks();

}  // namespace halvane::testing

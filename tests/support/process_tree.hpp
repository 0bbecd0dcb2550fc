// Reading the memory of a process and the processes it started, from /proc.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace halvane::testing {

struct process_memory {
    pid_t pid = 0;
    std::string name;  // the kernel's short name, e.g. "WebKitWebProces"
    long pss_kib = 0;
    long rss_kib = 0;
    long private_kib = 0;  // Private_Clean + Private_Dirty: pages no other process maps
};

// `root` and every process below it, found through the parent ids.
std::vector<pid_t> process_tree(pid_t root);

// The figures of smaps_rollup for each process of the tree; processes that
// ended while being read are left out.
std::vector<process_memory> tree_memory(pid_t root);

// Milliseconds since this process was started, from its start time in
// /proc/self/stat (clock ticks since boot, so 10 ms steps on most kernels).
double ms_since_process_start();

// A process's start time in clock ticks since boot; 0 when it has ended.
unsigned long long process_start_ticks(pid_t pid);

}  // namespace halvane::testing

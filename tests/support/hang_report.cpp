#include "hang_report.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace halvane::testing {

namespace {

// Lives until the process ends: the watching thread is never joined, and the
// test framework deletes its listeners at exit.
struct hang_watch {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    std::chrono::steady_clock::time_point deadline;
    std::chrono::seconds after{};
};

std::atomic<bool> stacks_printed{false};

// Once per process: prints why, then the stacks of every thread, through gdb.
void print_stacks(const char* why) {
    if (stacks_printed.exchange(true)) return;
    // gdb is not this process's parent: allow it to attach where Yama asks.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::fprintf(stderr, "\n%s; the stacks of its threads:\n", why);
    std::fflush(stderr);
    const std::string command = "command -v gdb >/dev/null || { echo '(gdb is not installed)' >&2; exit 0; }; "
                                "timeout 60 gdb -p " + std::to_string(::getpid()) +
                                " -batch -nx -ex 'thread apply all bt' 1>&2 2>/dev/null";
    (void)std::system(command.c_str());
}

void report(std::chrono::seconds after) {
    const std::string why = "The test is still running after " + std::to_string(after.count()) + " s";
    print_stacks(why.c_str());
    std::abort();
}

// A crash in the test process (in the engine's code as well as in ours)
// prints its stacks too, and then ends the process as the signal would have.
void on_fatal_signal(int signal) {
    char why[128];
    std::snprintf(why, sizeof why, "The test process received signal %d (%s)", signal, ::strsignal(signal));
    print_stacks(why);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void print_stacks_on_fatal_signals() {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(signal, &action, nullptr);
}

void watch(hang_watch* state) {
    std::unique_lock held(state->lock);
    for (;;) {
        if (!state->armed) {
            state->changed.wait(held);
        } else if (state->changed.wait_until(held, state->deadline) == std::cv_status::timeout && state->armed &&
                   std::chrono::steady_clock::now() >= state->deadline) {
            const auto after = state->after;
            held.unlock();
            report(after);
        }
    }
}

class disarm_at_the_end : public ::testing::EmptyTestEventListener {
public:
    explicit disarm_at_the_end(hang_watch* state) : m_state(state) {}
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard held(m_state->lock);
        m_state->armed = false;
        m_state->changed.notify_all();
    }

private:
    hang_watch* m_state;
};

hang_watch* started_watch() {
    static hang_watch* const state = [] {
        print_stacks_on_fatal_signals();
        auto* made = new hang_watch;
        ::testing::UnitTest::GetInstance()->listeners().Append(new disarm_at_the_end(made));
        std::thread(watch, made).detach();
        return made;
    }();
    return state;
}

}  // namespace

void report_a_hang_after(std::chrono::seconds after) {
    hang_watch* state = started_watch();
    std::lock_guard held(state->lock);
    state->armed = true;
    state->after = after;
    state->deadline = std::chrono::steady_clock::now() + after;
    state->changed.notify_all();
}

}  // namespace halvane::testing

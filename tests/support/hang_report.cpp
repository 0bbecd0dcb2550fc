#include "hang_report.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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

void report(std::chrono::seconds after) {
    // gdb is not this process's parent: allow it to attach where Yama asks.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::fprintf(stderr, "\nThe test is still running after %lld s; the stacks of its threads:\n",
                 static_cast<long long>(after.count()));
    std::fflush(stderr);
    const std::string command = "command -v gdb >/dev/null || { echo '(gdb is not installed)' >&2; exit 0; }; "
                                "timeout 60 gdb -p " + std::to_string(::getpid()) +
                                " -batch -nx -ex 'thread apply all bt' 1>&2 2>/dev/null";
    (void)std::system(command.c_str());
    std::abort();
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

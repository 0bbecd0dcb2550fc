// The main-thread executor over a main loop: posted tasks, timers, queries
// answered on the main thread, and nothing run after it has stopped.
#include "shell/main_executor.hpp"

#include <algorithm>
#include <utility>

#include "shell/liveness.hpp"

namespace halvane::shell {

// Shared with every task in flight, so that a task that runs after the
// executor is gone still finds out that it should not run.
struct main_executor::state {
    std::mutex mutex;
    bool stopped = false;
    std::vector<std::shared_ptr<waiter>> waiting;
};

main_executor::timer& main_executor::timer::operator=(timer&& other) noexcept {
    if (this != &other) {
        cancel();
        m_cancel = std::exchange(other.m_cancel, {});
    }
    return *this;
}

main_executor::timer::~timer() { cancel(); }

void main_executor::timer::cancel() {
    if (m_cancel) std::exchange(m_cancel, {})();
}

main_executor::main_executor(std::shared_ptr<main_loop> loop)
    : m_loop(std::move(loop)), m_state(std::make_shared<state>()) {}

main_executor::~main_executor() { stop(); }

void main_executor::post(std::function<void()> task) const {
    m_loop->post([state = m_state, task = std::move(task)] {
        {
            std::lock_guard guard(state->mutex);
            if (state->stopped) return;
        }
        task();
    });
}

void main_executor::post_reply(std::function<void()> task) const { m_loop->post(std::move(task)); }

main_executor::timer main_executor::schedule(std::chrono::milliseconds delay, std::function<void()> task) const {
    // A timer dropped before its task runs turns the task into nothing, even
    // where the loop cannot cancel it.
    auto life = std::make_shared<liveness>();
    auto cancel_in_loop = m_loop->post_after(delay, [state = m_state, alive = life->watch(), task = std::move(task)] {
        if (!alive) return;
        {
            std::lock_guard guard(state->mutex);
            if (state->stopped) return;
        }
        task();
    });
    timer made;
    // The loop's cancel also lets go of what it keeps for the timer, so it
    // is called even when the task has run.
    made.m_cancel = [life, cancel_in_loop = std::move(cancel_in_loop)] {
        life->end();
        if (cancel_in_loop) cancel_in_loop();
    };
    return made;
}

bool main_executor::enlist(const std::shared_ptr<waiter>& w) const {
    std::lock_guard guard(m_state->mutex);
    if (m_state->stopped) return false;
    m_state->waiting.push_back(w);
    return true;
}

void main_executor::discharge(const std::shared_ptr<waiter>& w) const {
    std::lock_guard guard(m_state->mutex);
    std::erase(m_state->waiting, w);
}

void main_executor::stop() {
    std::vector<std::shared_ptr<waiter>> failing;
    {
        std::lock_guard guard(m_state->mutex);
        if (m_state->stopped) return;
        m_state->stopped = true;
        failing.swap(m_state->waiting);
    }
    for (const auto& w : failing) {
        std::lock_guard guard(w->mutex);
        if (w->finished) continue;
        w->finished = true;
        w->failed = true;
        w->done.notify_all();
    }
}

bool main_executor::stopped() const {
    std::lock_guard guard(m_state->mutex);
    return m_state->stopped;
}

}  // namespace halvane::shell

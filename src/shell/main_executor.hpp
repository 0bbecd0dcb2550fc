// The main-thread executor: how work reaches the main (GTK) thread from
// anywhere in the program, separate from the windows and the host.
//
// - post: a task for the main thread, from any thread. Once the executor has
//   stopped, a task that arrives is dropped instead of run.
// - post_reply: the same for an answer owed to a page; it is never dropped,
//   so a call is answered once even while the program shuts down.
// - query: from another thread, runs a function on the main thread and waits
//   for its value. Pending and later queries fail once the executor stops, so
//   no background thread waits for a main thread that is joining it.
// - schedule: a task after a delay on the main loop, cancelled by dropping
//   the returned timer; tests drive these timers with a virtual clock.
//
// The main loop itself is the shell's (main_loop); a fake one in tests runs
// tasks when the test says so.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::shell {

// What the executor needs of an event loop.
class main_loop {
public:
    virtual ~main_loop() = default;
    // Runs the task on the main thread soon; safe from any thread.
    virtual void post(std::function<void()> task) = 0;
    // Runs the task on the main thread after the delay; safe from any thread.
    // Calling the returned function before then cancels it (main thread only).
    virtual std::function<void()> post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual bool on_main_thread() const = 0;
};

inline constexpr std::string_view executor_stopped_text = "The program is closing.";

class main_executor {
    struct state;

public:
    // Cancels its task when dropped, unless the task has run.
    class timer {
    public:
        timer() = default;
        timer(timer&&) noexcept = default;
        timer& operator=(timer&&) noexcept;
        ~timer();
        void cancel();
        // Holds a task that was scheduled and not cancelled (it may have run).
        bool active() const { return static_cast<bool>(m_cancel); }

    private:
        friend class main_executor;
        std::function<void()> m_cancel;
    };

    explicit main_executor(std::shared_ptr<main_loop> loop);
    ~main_executor();
    main_executor(const main_executor&) = delete;
    main_executor& operator=(const main_executor&) = delete;

    void post(std::function<void()> task) const;
    void post_reply(std::function<void()> task) const;
    [[nodiscard]] timer schedule(std::chrono::milliseconds delay, std::function<void()> task) const;

    template <class Result>
    std::expected<Result, std::string> query(std::function<Result()> ask) const;

    // Fails every pending query; from now on plain tasks, timers and queries
    // are dropped or fail. Replies still run. Idempotent.
    void stop();
    bool stopped() const;
    bool on_main_thread() const { return m_loop->on_main_thread(); }
    // The loop itself, for answers that must reach the main thread even
    // after the executor and its owner are gone (the bridge's replies).
    std::shared_ptr<main_loop> shared_loop() const { return m_loop; }

private:
    struct waiter {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool failed = false;
    };
    // Registers a waiting query; false when the executor has stopped.
    bool enlist(const std::shared_ptr<waiter>& w) const;
    void discharge(const std::shared_ptr<waiter>& w) const;

    std::shared_ptr<main_loop> m_loop;
    std::shared_ptr<state> m_state;
};

template <class Result>
std::expected<Result, std::string> main_executor::query(std::function<Result()> ask) const {
    if (on_main_thread()) {
        if (stopped()) return std::unexpected(std::string(executor_stopped_text));
        return ask();
    }
    auto w = std::make_shared<waiter>();
    auto value = std::make_shared<std::optional<Result>>();
    if (!enlist(w)) return std::unexpected(std::string(executor_stopped_text));
    post([w, value, ask = std::move(ask)] {
        {
            std::lock_guard guard(w->mutex);
            if (w->finished) return;  // failed by stop() meanwhile
        }
        auto answer = ask();
        std::lock_guard guard(w->mutex);
        if (w->finished) return;
        *value = std::move(answer);
        w->finished = true;
        w->done.notify_all();
    });
    std::unique_lock guard(w->mutex);
    w->done.wait(guard, [&] { return w->finished; });
    const bool failed = w->failed || !value->has_value();
    guard.unlock();
    discharge(w);
    if (failed) return std::unexpected(std::string(executor_stopped_text));
    return std::move(**value);
}

}  // namespace halvane::shell

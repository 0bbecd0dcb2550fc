// GLib's default main context as the main executor's loop: tasks posted from
// any thread run on the main thread, now or after a delay.
#include <thread>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

namespace {

using task = std::function<void()>;

class glib_loop final : public main_loop {
public:
    glib_loop() : m_main(std::this_thread::get_id()) {}

    void post(task work) override {
        const auto [data, forget] = owned_data(std::make_unique<task>(std::move(work)));
        g_idle_add_full(G_PRIORITY_DEFAULT, &run_once, data, forget);
    }

    task post_after(std::chrono::milliseconds delay, task work) override {
        auto source = std::make_shared<source_ptr>(g_timeout_source_new(static_cast<guint>(delay.count())));
        const auto [data, forget] = owned_data(std::make_unique<task>(std::move(work)));
        g_source_set_callback(source->get(), &run_once, data, forget);
        g_source_attach(source->get(), nullptr);
        // The source is kept until the timer is cancelled or dropped.
        return [source] { g_source_destroy(source->get()); };
    }

    bool on_main_thread() const override { return std::this_thread::get_id() == m_main; }

private:
    static gboolean run_once(gpointer data) {
        guarded("a task on the main thread", [data] { (*static_cast<task*>(data))(); });
        return G_SOURCE_REMOVE;
    }

    std::thread::id m_main;
};

}  // namespace

std::shared_ptr<main_loop> glib_main_loop() {
    // Made on the main thread, the first time a host is built.
    static const std::shared_ptr<main_loop> loop = std::make_shared<glib_loop>();
    return loop;
}

}  // namespace halvane::shell::detail

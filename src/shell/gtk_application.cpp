// The application, its event loop and the single-instance guard.
#include <gtk/gtk.h>

#include <cstdio>

#include "shell/application.hpp"
#include "shell/gtk_host.hpp"

namespace halvane::shell {

namespace {

struct run_state {
    application_options options;
    test_hooks hooks;
    startup_hook on_startup;
    second_instance_hook on_second_instance;
    std::unique_ptr<detail::gtk_host> host;
    std::unique_ptr<running_program> program;  // after the host, so that it goes first
    bool started = false;
    run_result result;
};

void on_activate(GtkApplication* app, gpointer data) {
    auto* state = static_cast<run_state*>(data);
    if (state->started) {
        // Another copy was started and handed over to us.
        if (state->on_second_instance)
            guarded("handing over a second start", [state] { state->on_second_instance(*state->host); });
        return;
    }
    state->started = true;
    state->host = std::make_unique<detail::gtk_host>(app, state->options, state->hooks);
    if (state->on_startup) {
        auto outcome = guarded("the start-up",
                               std::expected<std::unique_ptr<running_program>, std::string>(
                                   std::unexpected(std::string("the start-up failed"))),
                               [&] { return state->on_startup(*state->host); });
        if (!outcome) {
            state->result.startup_error = outcome.error();
            state->result.exit_status = 1;
            g_application_quit(G_APPLICATION(app));
            return;
        }
        state->program = std::move(*outcome);
    }
}

void on_shutdown(GtkApplication*, gpointer data) {
    auto* state = static_cast<run_state*>(data);
    // Services first, while every window still stands.
    if (state->program) guarded("stopping the services", [state] { state->program->stop(); });
    if (state->host) guarded("saving the window state", [state] { state->host->save_states_now(); });
}

}  // namespace

run_result run_application(application_options options, startup_hook on_startup,
                           second_instance_hook on_second_instance, test_hooks hooks) {
    run_state state{std::move(options),
                    std::move(hooks),
                    std::move(on_startup),
                    std::move(on_second_instance),
                    nullptr,
                    nullptr,
                    false,
                    {}};

    if (!g_application_id_is_valid(state.options.app_id.c_str())) {
        state.result.build_error = "invalid application identifier \"" + state.options.app_id + "\"";
        state.result.exit_status = 1;
        return state.result;
    }
    if (!gtk_init_check()) {
        state.result.build_error = "cannot open the display";
        state.result.exit_status = 1;
        return state.result;
    }

    g_set_application_name(state.options.app_name.c_str());
    auto flags = state.hooks.non_unique ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_DEFAULT_FLAGS;
    auto app = detail::gobject_ptr<GtkApplication>::adopt(gtk_application_new(state.options.app_id.c_str(), flags));

    detail::error_ptr error;
    if (!g_application_register(G_APPLICATION(app.get()), nullptr, error.out())) {
        state.result.build_error = detail::message_of(error, "the application could not be registered");
        state.result.exit_status = 1;
        return state.result;
    }
    // A second copy hands over to the first (which gets "activate") and ends.
    if (g_application_get_is_remote(G_APPLICATION(app.get()))) {
        state.result.exit_status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
        return state.result;
    }
    // The connection that owns the single-instance name, kept past the end of
    // the loop, when the application has let go of it.
    auto bus = detail::gobject_ptr<GDBusConnection>::retain(
        state.hooks.non_unique ? nullptr : g_application_get_dbus_connection(G_APPLICATION(app.get())));

    g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), &state);
    g_signal_connect(app.get(), "shutdown", G_CALLBACK(on_shutdown), &state);
    int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
    if (state.result.exit_status == 0) state.result.exit_status = status;
    // The services go first, then the windows, then the host that tracks them.
    state.program.reset();
    if (state.host) {
        for (GList* w = gtk_application_get_windows(app.get()); w; w = gtk_application_get_windows(app.get()))
            gtk_window_destroy(GTK_WINDOW(w->data));
        state.host.reset();
    }
    // Give the single-instance name up now and wait until the bus has it
    // back, rather than whenever the application object goes: a program
    // that starts its new version next must not hand over to this one. The
    // application may have asked already; the bus answers in order, so the
    // reply to this call comes once the name is free either way.
    if (bus) {
        // The call sinks its floating parameters; the reply only says the name is free.
        const detail::variant_ptr reply(g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", state.options.app_id.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, nullptr));
    }
    return state.result;
}

namespace {

class gtk_host_session final : public host_session {
public:
    gtk_host_session(detail::gobject_ptr<GtkApplication> app, application_options options, test_hooks hooks)
        : m_app(std::move(app)),
          m_host(std::make_unique<detail::gtk_host>(m_app.get(), std::move(options), std::move(hooks))) {
        // Without a running loop nothing holds the application; keep it alive.
        g_application_hold(G_APPLICATION(m_app.get()));
    }
    ~gtk_host_session() override {
        m_host->save_states_now();
        // The session ends as the program does: once its windows and host
        // are gone, nothing more of the main loop runs. WebKitGTK 2.50 may
        // still have a callback queued for a page that has been in element
        // full screen, and that callback reads the destroyed view: run here,
        // it crashed the process.
        m_host.reset();
        g_application_release(G_APPLICATION(m_app.get()));
    }
    host& get() override { return *m_host; }

private:
    detail::gobject_ptr<GtkApplication> m_app;
    std::unique_ptr<detail::gtk_host> m_host;
};

}  // namespace

std::expected<std::unique_ptr<host_session>, std::string> start_host_session(application_options options,
                                                                            test_hooks hooks) {
    if (!gtk_init_check()) return std::unexpected(std::string("cannot open the display"));
    if (g_strcmp0(g_get_application_name(), options.app_name.c_str()) != 0)
        g_set_application_name(options.app_name.c_str());
    // One application serves every session of the process: sessions follow
    // one another (a restart of the program), and an application keeps its
    // bus registration until the process ends. Paths follow options.app_id.
    static detail::gobject_ptr<GtkApplication> app;
    if (!app) {
        auto made = detail::gobject_ptr<GtkApplication>::adopt(gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE));
        detail::error_ptr error;
        if (!g_application_register(G_APPLICATION(made.get()), nullptr, error.out()))
            return std::unexpected(detail::message_of(error, "the application could not be registered"));
        app = made;
    }
    return std::make_unique<gtk_host_session>(app, std::move(options), std::move(hooks));
}

bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const gint64 deadline = g_get_monotonic_time() + timeout.count() * 1000;
    while (!done()) {
        if (g_get_monotonic_time() >= deadline) return done();
        // Wake up at least every 20 ms so that conditions set by other threads are seen.
        const detail::source_ptr tick(g_timeout_source_new(20));
        g_source_set_callback(
            tick.get(), +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick.get(), nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(tick.get());
    }
    return true;
}

}  // namespace halvane::shell

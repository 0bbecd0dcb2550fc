// The window-state file: each window's geometry, saved a moment after it
// changes and once more as the program ends, and read back when a window of
// the same label is built.
#include <cstdio>

#include "shell/gtk_host.hpp"

namespace halvane::shell::detail {

void gtk_host::schedule_state_save() {
    if (m_state_save_source || !m_state_store) return;
    m_state_save_source = g_timeout_add(
        400,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<gtk_host*>(data);
            self->m_state_save_source = 0;
            guarded("saving the window state", [self] { self->save_states_now(); });
            return G_SOURCE_REMOVE;
        },
        this);
}

void gtk_host::save_states_now() {
    if (!m_state_store) return;
    for (auto& [label, w] : m_windows)
        if (w->options().remember_state && gtk_widget_get_realized(GTK_WIDGET(w->gtk())))
            m_state_store->put(label, w->snapshot_state());
    if (auto failure = m_state_store->save())
        std::fprintf(stderr, "[window-state] cannot save %s: %s\n", m_state_store->file().c_str(), failure->c_str());
}

}  // namespace halvane::shell::detail

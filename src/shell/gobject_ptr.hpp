// Owning handles for GObject references and signal connections. Internal to
// the GTK shell.
#pragma once

#include <glib-object.h>

#include <utility>

namespace halvane::shell::detail {

// Holds one reference to a GObject. `adopt` takes over a reference that the
// caller already owns; `retain` takes a new one.
template <typename T>
class gobject_ptr {
public:
    gobject_ptr() = default;
    static gobject_ptr adopt(T* object) { return gobject_ptr(object); }
    static gobject_ptr retain(T* object) {
        if (object) g_object_ref(object);
        return gobject_ptr(object);
    }
    gobject_ptr(const gobject_ptr& other) : gobject_ptr(retain(other.m_object)) {}
    gobject_ptr(gobject_ptr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    gobject_ptr& operator=(gobject_ptr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~gobject_ptr() {
        if (m_object) g_object_unref(m_object);
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit gobject_ptr(T* object) : m_object(object) {}
    T* m_object = nullptr;
};

// Disconnects a signal handler when it dies. Holds a weak pointer to the
// instance so that a handle outliving its object does nothing.
class signal_handle {
public:
    signal_handle() = default;
    signal_handle(gpointer instance, gulong id) : m_instance(instance), m_id(id) {
        if (m_instance) g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
    }
    signal_handle(signal_handle&& other) noexcept
        : m_instance(std::exchange(other.m_instance, nullptr)), m_id(std::exchange(other.m_id, 0)) {
        if (m_instance) {
            g_object_remove_weak_pointer(G_OBJECT(m_instance), &other.m_instance);
            g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
        }
    }
    signal_handle& operator=(signal_handle&& other) noexcept {
        if (this != &other) {
            reset();
            new (this) signal_handle(std::move(other));
        }
        return *this;
    }
    signal_handle(const signal_handle&) = delete;
    signal_handle& operator=(const signal_handle&) = delete;
    ~signal_handle() { reset(); }
    void reset() {
        if (m_instance) {
            g_signal_handler_disconnect(m_instance, m_id);
            g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
        }
        m_instance = nullptr;
        m_id = 0;
    }

private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

}  // namespace halvane::shell::detail

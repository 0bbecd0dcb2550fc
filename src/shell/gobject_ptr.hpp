// Owning handles for the shell's C objects: GObject references, other C
// objects with a free function of their own, signal connections, and the
// data that a C callback is given. Nothing in the shell frees by hand.
// Internal to the GTK shell.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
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

// Holds a C object that its own function frees (g_free, g_error_free,
// g_variant_unref, webkit_user_script_unref, ...). Move-only.
template <typename T, auto Free>
class c_ptr {
public:
    c_ptr() = default;
    explicit c_ptr(T* object) : m_object(object) {}
    c_ptr(c_ptr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    c_ptr& operator=(c_ptr&& other) noexcept {
        if (this != &other) reset(std::exchange(other.m_object, nullptr));
        return *this;
    }
    c_ptr(const c_ptr&) = delete;
    c_ptr& operator=(const c_ptr&) = delete;
    ~c_ptr() { reset(); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset(T* object = nullptr) {
        if (T* old = std::exchange(m_object, object)) Free(old);
    }
    // For a call that hands a new object back through a pointer to a
    // pointer, as GLib's calls do with their GError**.
    T** out() {
        reset();
        return &m_object;
    }

private:
    T* m_object = nullptr;
};

using chars_ptr = c_ptr<char, g_free>;
using error_ptr = c_ptr<GError, g_error_free>;
using variant_ptr = c_ptr<GVariant, g_variant_unref>;
using source_ptr = c_ptr<GSource, g_source_unref>;
using bytes_ptr = c_ptr<GBytes, g_bytes_unref>;

// A GVariant that is held, not floating: a floating one (what g_variant_new_*
// returns) is sunk, so that a call that only borrows it leaves nothing behind.
inline variant_ptr sink(GVariant* value) { return variant_ptr(value ? g_variant_ref_sink(value) : nullptr); }

// A string that GLib gives the caller, copied and freed; empty for none.
inline std::string take_string(char* text) {
    const chars_ptr owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

// The message of an error, or `fallback` when there is none.
inline std::string message_of(const error_ptr& error, const char* fallback) {
    return error && error->message ? error->message : fallback;
}

// The destroy-notify of data that a C call owns once it is handed over: a
// destroy-notify is a function, not a handle, so these are the only ones.
template <typename Data>
void delete_data(gpointer data) {
    delete static_cast<Data*>(data);
}

// Hands `data` to a C call with the destroy-notify that deletes it; for the
// calls that take a GDestroyNotify (sources, schemes, bytes).
template <typename Data>
std::pair<gpointer, GDestroyNotify> owned_data(std::unique_ptr<Data> data) {
    return {data.release(), &delete_data<Data>};
}

// Connects `handler` to `signal` with `data` as its closure data, which the
// connection owns: it is deleted when the handler is disconnected or the
// instance goes.
template <typename Data>
gulong connect_with_data(gpointer instance, const char* signal, GCallback handler, std::unique_ptr<Data> data,
                         GConnectFlags flags = GConnectFlags{}) {
    return g_signal_connect_data(
        instance, signal, handler, data.release(), +[](gpointer owned, GClosure*) { delete_data<Data>(owned); }, flags);
}

}  // namespace halvane::shell::detail

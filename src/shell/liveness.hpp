// "Is it still there?": the one way the program asks whether an object that
// a callback refers to still exists. The object holds a `liveness`; whatever
// may call back later (a timer, a web view's answer, a listener's
// disconnection, a menu item held by the shell) holds a token of it, or a
// `watched` reference, and does nothing once the object has gone.
//
// The object ends its liveness on its own thread, at the latest when it is
// destroyed; tokens may be copied and asked on any thread, but asking is
// only meaningful where the object cannot go meanwhile: on the thread that
// ends it (for the program's windows and services, the main thread).
#pragma once

#include <memory>

namespace halvane::shell {

class liveness {
public:
    class token {
    public:
        token() = default;
        bool alive() const { return !m_flag.expired(); }
        explicit operator bool() const { return alive(); }

    private:
        friend class liveness;
        explicit token(std::weak_ptr<const int> flag) : m_flag(std::move(flag)) {}
        std::weak_ptr<const int> m_flag;
    };

    liveness() = default;
    liveness(const liveness&) = delete;
    liveness& operator=(const liveness&) = delete;

    token watch() const { return token(m_flag); }
    // From now on every token says the object has gone. Idempotent.
    void end() { m_flag.reset(); }
    bool ended() const { return m_flag == nullptr; }

private:
    std::shared_ptr<const int> m_flag = std::make_shared<const int>(0);
};

// A reference to an object that may go before the holder: null once the
// object's liveness has ended.
template <class T>
class watched {
public:
    watched() = default;
    watched(T& object, const liveness& life) : m_object(&object), m_token(life.watch()) {}

    T* get() const { return m_token.alive() ? m_object : nullptr; }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* m_object = nullptr;
    liveness::token m_token;
};

}  // namespace halvane::shell

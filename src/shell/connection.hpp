// A listener's registration that ends when its handle dies.
#pragma once

#include <functional>
#include <utility>

namespace halvane::shell {

// Disconnects its callback when it dies.
class connection {
public:
    connection() = default;
    explicit connection(std::function<void()> disconnect) : m_disconnect(std::move(disconnect)) {}
    connection(connection&& other) noexcept : m_disconnect(std::exchange(other.m_disconnect, {})) {}
    connection& operator=(connection&& other) noexcept {
        if (this != &other) {
            reset();
            m_disconnect = std::exchange(other.m_disconnect, {});
        }
        return *this;
    }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;
    ~connection() { reset(); }
    void reset() {
        if (m_disconnect) std::exchange(m_disconnect, {})();
    }

private:
    std::function<void()> m_disconnect;
};

}  // namespace halvane::shell

// The one lock that serialises every command touching the offline files.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "offline/reply.hpp"

namespace halvane::offline {

inline constexpr std::string_view poisoned_lock_text = "poisoned lock: another task failed inside";

// A command that fails unexpectedly (throws) while holding the lock may have
// left a file half way through a change that it meant to make together with
// another; from then on the lock is poisoned and refuses every command until
// the program is restarted, rather than let later commands build on that.
class offline_lock {
public:
    // Runs `body` under the lock. A body that throws poisons the lock; its own
    // command is rejected with the exception's text.
    template <class Body>
    reply run(Body&& body) {
        std::lock_guard guard(m_mutex);
        if (m_poisoned) return std::unexpected(std::string(poisoned_lock_text));
        try {
            return std::forward<Body>(body)();
        } catch (const std::exception& failure) {
            m_poisoned = true;
            return std::unexpected(std::string(failure.what()));
        } catch (...) {
            m_poisoned = true;
            return std::unexpected(std::string("an offline command failed unexpectedly"));
        }
    }

    bool poisoned() {
        std::lock_guard guard(m_mutex);
        return m_poisoned;
    }

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
};

// The lock shared by the offline commands of the whole process.
offline_lock& process_offline_lock();

}  // namespace halvane::offline

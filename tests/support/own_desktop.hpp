// A display and a session bus of the test's own, for the tests that type
// into the window that has the keyboard focus or start the real program
// (which claims its name on the session bus). With them such a test runs
// beside the others: nothing that another test opens can take its focus, and
// no other copy of the program answers on its bus.
#pragma once

#include <sys/types.h>

#include <string>

#include <gtest/gtest.h>

#include "vnc_display.hpp"

namespace halvane::testing {

// A private session bus with no service folders, as the test command's own:
// nothing auto-starts. start() points DBUS_SESSION_BUS_ADDRESS at it.
class session_bus {
public:
    session_bus() = default;
    ~session_bus() { stop(); }
    session_bus(const session_bus&) = delete;
    session_bus& operator=(const session_bus&) = delete;

    // The text of what failed, or empty.
    std::string start();
    void stop();

private:
    pid_t m_daemon = 0;
};

// `Base` (a fixture that starts the program) on a display and a bus of the
// test's own, started before anything of the test opens the display.
template <class Base>
class on_own_desktop : public Base {
protected:
    void SetUp() override {
        auto failure = m_display.start();
        ASSERT_TRUE(failure.empty()) << failure;
        failure = m_bus.start();
        ASSERT_TRUE(failure.empty()) << failure;
        Base::SetUp();
    }
    void TearDown() override {
        Base::TearDown();
        m_bus.stop();
        m_display.stop();
    }

private:
    vnc_display m_display;
    session_bus m_bus;
};

}  // namespace halvane::testing

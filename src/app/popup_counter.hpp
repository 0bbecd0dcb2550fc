// Labels for popup windows: "popup-0", "popup-1", ... in the order the
// program sets out to build them, from one counter shared by every window.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace halvane::app {

class popup_counter {
public:
    // Takes the next number, even when the window then fails to build, so a
    // label is never handed out twice. Safe from any thread.
    std::string next_label();

private:
    std::atomic<std::uint64_t> m_next{0};
};

// The one counter of this process; never reset while the program runs.
popup_counter& popup_labels();

}  // namespace halvane::app

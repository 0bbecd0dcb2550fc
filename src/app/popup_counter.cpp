#include "app/popup_counter.hpp"

#include "app/window_labels.hpp"

namespace halvane::app {

std::string popup_counter::next_label() {
    return popup_label_prefix + std::to_string(m_next.fetch_add(1, std::memory_order_relaxed));
}

popup_counter& popup_labels() {
    static popup_counter counter;
    return counter;
}

}  // namespace halvane::app

#include "update/update_task.hpp"

#include <thread>

namespace halvane::update {

void start_update_task() {
    // The check itself comes with signed updates; until then the task ends at once.
    std::thread([] {}).detach();
}

}  // namespace halvane::update

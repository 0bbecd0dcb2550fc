// The background update check, started once at start-up.
#pragma once

namespace halvane::update {

// Starts the update check on a detached background thread: nothing waits
// for it and its outcome is not looked at by the caller.
void start_update_task();

}  // namespace halvane::update

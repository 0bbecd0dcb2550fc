// A sound server for the tests that play sound: PulseAudio with one null
// sink, run as a child process on a socket of its own, as the sound server of
// a church's computer would be. Every program that the test starts after it
// (the engine's web processes among them) sends its sound there.
#pragma once

#include <sys/types.h>

#include <string>

#include "temp_folder.hpp"

namespace halvane::testing {

class sound_server {
public:
    // Starts the server and points PULSE_SERVER at it; throws when it does
    // not start.
    sound_server();
    ~sound_server();
    sound_server(const sound_server&) = delete;
    sound_server& operator=(const sound_server&) = delete;

    // How many streams play into the sink right now and can be heard: not
    // paused (corked) and not muted.
    int sounding_streams() const;

private:
    temp_folder m_folder{"halvane-sound"};
    std::string m_server;
    pid_t m_pid = -1;
};

}  // namespace halvane::testing

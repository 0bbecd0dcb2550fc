// A switch in front of the stand-in, used as the program's web proxy: on, it
// relays every connection to the stand-in; off, it cuts the open ones and
// drops new ones unanswered, which the web view sees as a lost network (a
// proxy that answers "502" would count as an answer).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace halvane::testing {

class network_switch {
public:
    explicit network_switch(int target_port);
    ~network_switch();
    network_switch(const network_switch&) = delete;
    network_switch& operator=(const network_switch&) = delete;

    std::string proxy_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Off returns once every relayed connection is closed.
    void set_online(bool online);

    struct shared;

private:
    std::shared_ptr<shared> m_shared;
    int m_port = 0;
    std::thread m_acceptor;
};

}  // namespace halvane::testing

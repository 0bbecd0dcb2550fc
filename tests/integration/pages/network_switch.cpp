/*
 * Listens on a free loopback port and relays each connection to another loopback port until it is
 * switched off. One acceptor thread takes connections and hands them to detached relay threads,
 * which dial the target and copy bytes. The threads and the object meet in the shared state, held
 * by shared_ptr so that a relay outliving the object still has valid flags to read. Switching off
 * and destruction both set a flag, then wait up to five seconds for the relay count to reach zero.
 */
#include "network_switch.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace halvane::testing {

struct network_switch::shared {
    int listener = -1;
    int target_port = 0;
    std::atomic<bool> online{true};
    std::atomic<bool> stopping{false};
    std::atomic<int> open_relays{0};
};

namespace {

int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Copies bytes both ways until either side closes, the switch goes off or
// the switch is destroyed.
void relay(std::shared_ptr<network_switch::shared> state, int client) {
    int server = connect_to(state->target_port);
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[16384];
    while (server >= 0 && state->online && !state->stopping) {
        // The timeout lets an idle relay look at the flags again; without it, a quiet connection
        // would sit in poll after the switch went off.
        if (poll(fds, 2, 50) < 0) break;
        bool done = false;
        for (int i = 0; i < 2 && !done; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                done = true;
                break;
            }
            // A write may take part of the data, so the rest goes out before the next read reuses
            // the buffer.
            for (ssize_t sent = 0; sent < n;) {
                ssize_t w = write(fds[1 - i].fd, buffer + sent, static_cast<size_t>(n - sent));
                if (w <= 0) {
                    done = true;
                    break;
                }
                sent += w;
            }
        }
        if (done) break;
    }
    if (server >= 0) close(server);
    close(client);
    // Counted down after both sockets are closed, so a waiter that sees zero knows the connections
    // are gone.
    --state->open_relays;
}

}  // namespace

network_switch::network_switch(int target_port) : m_shared(std::make_shared<shared>()) {
    m_shared->target_port = target_port;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // The port in addr is still 0, so bind picks a free one and getsockname reads back which.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || listen(fd, 64) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        close(fd);
        throw std::runtime_error("the network switch cannot listen");
    }
    m_port = ntohs(addr.sin_port);
    m_shared->listener = fd;
    m_acceptor = std::thread([state = m_shared] {
        while (!state->stopping) {
            int client = accept(state->listener, nullptr, nullptr);
            if (client < 0) {
                if (state->stopping) break;
                continue;
            }
            if (!state->online) {
                close(client);
                continue;
            }
            // Counted before the thread starts, so a waiter also sees a relay that has not begun
            // to run.
            ++state->open_relays;
            std::thread(relay, state, client).detach();
        }
    });
}

network_switch::~network_switch() {
    m_shared->stopping = true;
    shutdown(m_shared->listener, SHUT_RDWR);  // wakes the blocked accept
    m_acceptor.join();
    // Closed after the join, because the acceptor uses this descriptor until it ends.
    close(m_shared->listener);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_shared->open_relays > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void network_switch::set_online(bool online) {
    m_shared->online = online;
    if (online) return;
    // The relays see the switch at their next poll, within 50 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_shared->open_relays > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace halvane::testing

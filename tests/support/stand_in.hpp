// The local stand-in of the hosted web app, run as a child process.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace halvane::testing {

class stand_in {
public:
    // Starts the server; `pages` is a folder served under /pages/.
    explicit stand_in(const std::string& pages = {});
    ~stand_in();
    stand_in(const stand_in&) = delete;
    stand_in& operator=(const stand_in&) = delete;

    int port() const { return m_port; }
    // The proxy address that routes every host of a test to this server.
    std::string proxy_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Every request seen so far, each with method, scheme, host, path, body and cookie.
    nlohmann::json requests() const;
    void clear();
    // Makes every proxied request fail, as with no network, or work again.
    void set_reachable(bool reachable);
    // Answers every proxied request only after a delay (0: at once).
    void set_delay(int milliseconds);

private:
    std::string control(const std::string& path) const;
    int m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
};

// A plain HTTP GET to 127.0.0.1; returns the body.
std::string http_get(int port, const std::string& path);

}  // namespace halvane::testing

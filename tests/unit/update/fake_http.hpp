// A network for the updater's tests: fixed answers by address, a record of
// every request, and the caller's address rules applied as the real client
// applies them.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/http_client.hpp"

namespace halvane::update::testing {

// Answers requests from a table the test fills: serve() stores a body for an address, fail()
// stores an error, and get() replays what is stored after the admission rule, the record and the
// size limit have had their turn. One mutex guards both the table and the record, so a test may
// read requests() while another thread fetches. fake_http is the client handed to the updater; it
// forwards to a network it does not own, so the network must outlive it.
class fake_network {
public:
    void serve(const std::string& url, std::string body) {
        std::lock_guard guard(m_mutex);
        m_answers[url] = std::move(body);
    }
    void fail(const std::string& url, std::string error) {
        std::lock_guard guard(m_mutex);
        m_answers[url] = std::unexpected(std::move(error));
    }
    std::vector<std::string> requests() const {
        std::lock_guard guard(m_mutex);
        return m_requests;
    }
    void clear() {
        // The answers stay, so a test can count the requests of a second round against the same
        // network.
        std::lock_guard guard(m_mutex);
        m_requests.clear();
    }

    std::expected<std::string, std::string> get(const std::string& url, std::size_t max_bytes,
                                                const shell::address_admission& admit) {
        // Asked before the lock and the record: a refused address never shows up in requests(),
        // while an unknown one does.
        if (auto allowed = admit(url); !allowed) return std::unexpected(allowed.error());
        std::lock_guard guard(m_mutex);
        m_requests.push_back(url);
        auto it = m_answers.find(url);
        if (it == m_answers.end()) return std::unexpected(url + " answered 404 Not Found");
        // The limit is inclusive: a body of exactly max_bytes passes.
        if (it->second && it->second->size() > max_bytes)
            return std::unexpected(url + " is larger than " + std::to_string(max_bytes) + " bytes");
        return it->second;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::expected<std::string, std::string>> m_answers;
    std::vector<std::string> m_requests;
};

class fake_http final : public shell::http_client {
public:
    explicit fake_http(fake_network& network) : m_network(network) {}
    std::expected<std::string, std::string> get(const std::string& url, std::size_t max_bytes,
                                                const shell::address_admission& admit) override {
        return m_network.get(url, max_bytes, admit);
    }
    void cancel() override {}

private:
    fake_network& m_network;
};

}  // namespace halvane::update::testing

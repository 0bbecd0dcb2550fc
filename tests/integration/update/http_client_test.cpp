// The updater's HTTP client, the real one on libsoup, against servers on
// 127.0.0.1 that misbehave on purpose: redirects away from HTTPS and without
// end, bodies past their bound, certificates that are not to be trusted, and
// silence. Each case names the attack or fault that the client stops.
#include <poll.h>
#include <unistd.h>

#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/http_client.hpp"
#include "stand_in.hpp"
#include "temp_folder.hpp"
#include "update/manifest.hpp"
#include "test_paths.hpp"

namespace halvane::testing {
namespace {

using namespace std::chrono_literals;

// Far longer than any case needs; a request still running then has ignored
// what it was meant to stop at.
constexpr auto deadline = 30s;
constexpr std::size_t bound = 4096;
const std::string too_large = " is larger than 4096 bytes";
// GLib's own texts, which the updater's log line passes on unchanged.
const std::string untrusted = "Unacceptable TLS certificate";
const std::string timed_out = "Socket I/O timed out";

using outcome = std::expected<std::string, std::string>;

// The body of a request that should have succeeded, or its error.
std::string body_of(const outcome& got) { return got ? *got : "the error " + got.error(); }
// The error of a request that should have failed, or what it got instead.
std::string error_of(const outcome& got) {
    return got ? "no error but " + std::to_string(got->size()) + " bytes" : got.error();
}

// The first line that `fd` gives within the deadline; nothing when it closes
// or stays silent.
std::string first_line(int fd) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::string line;
    while (line.empty() || line.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        char c = 0;
        if (left <= 0ms || poll(&ready, 1, static_cast<int>(left.count())) <= 0 || read(fd, &c, 1) != 1) return {};
        line += c;
    }
    return line;
}

class http_client_test : public ::testing::Test {
protected:
    void SetUp() override {
        m_server = std::make_unique<python_server>(
            std::vector<std::string>{paths::faulty_server, "--folder", m_folder.string()});
        // The server's first line comes once every listener is up.
        const std::string line = first_line(m_server->output());
        ASSERT_FALSE(line.empty()) << "the faulty server did not start";
        const auto said = nlohmann::json::parse(line);
        m_authority = said["authority"];
        m_ports = said["ports"];
    }
    void TearDown() override { m_server.reset(); }

    std::string url(const std::string& listener, const std::string& path) const {
        return (listener == "http" ? "http" : "https") + std::string("://127.0.0.1:") +
               std::to_string(m_ports[listener].get<int>()) + path;
    }
    // Every request that the server has read, as {"listener", "path"}.
    nlohmann::json requests() const {
        return nlohmann::json::parse(http_get(m_ports["control"].get<int>(), "/requests"));
    }
    bool requested(const std::string& listener, const std::string& path = {}) const {
        for (const auto& r : requests())
            if (r["listener"] == listener && (path.empty() || r["path"] == path)) return true;
        return false;
    }

    // A client that trusts the server's own authority, as the program's
    // client trusts the system's store.
    std::unique_ptr<shell::http_client> trusting_client(std::chrono::seconds timeout = 10s) const {
        auto client = shell::make_http_client_trusting(timeout, m_authority);
        EXPECT_TRUE(client) << client.error();
        return client ? std::move(*client) : nullptr;
    }

    // A GET under the updater's own rule for addresses in a release build
    // (HTTPS only), on a thread of its own. A request still running at the
    // deadline fails the test and is cancelled, so that a client that lost
    // one of its rules fails here rather than hanging the run.
    static outcome fetch(shell::http_client& client, const std::string& address, std::size_t max_bytes = bound) {
        const shell::address_admission https_only = [](std::string_view next) {
            return update::check_address(next, update::address_policy{});
        };
        std::packaged_task<outcome()> request([&] { return client.get(address, max_bytes, https_only); });
        auto answer = request.get_future();
        std::thread worker(std::move(request));
        if (answer.wait_for(deadline) != std::future_status::ready) {
            ADD_FAILURE() << address << " still running after " << deadline.count() << " s";
            client.cancel();
        }
        worker.join();
        return answer.get();
    }

    temp_folder m_made{"halvane-http"};
    const std::filesystem::path m_folder = m_made.path();
    std::unique_ptr<python_server> m_server;
    std::string m_authority;
    nlohmann::json m_ports;
};

// A network in the middle that sends the updater from HTTPS to plain HTTP
// could then answer the plain request itself. The redirect is refused, and
// nothing is ever asked of the plain address.
TEST_F(http_client_test, a_redirect_down_to_plain_http_is_refused_and_never_followed) {
    auto client = trusting_client();
    ASSERT_TRUE(client);
    const std::string plain = url("http", "/desktop/latest.json");
    EXPECT_EQ(error_of(fetch(*client, url("https", "/redirect?to=" + plain))),
              "refused to fetch " + plain + ": updates come over HTTPS only");
    EXPECT_TRUE(requested("https", "/redirect?to=" + plain));
    EXPECT_FALSE(requested("http"));
}

// A server that redirects without end would hold the update round forever:
// five redirects are followed, a sixth is not, and its address is never asked.
TEST_F(http_client_test, a_chain_of_more_than_five_redirects_is_refused) {
    auto client = trusting_client();
    ASSERT_TRUE(client);
    const std::string start = url("https", "/hops/6");
    EXPECT_EQ(error_of(fetch(*client, start)), start + " redirects too often");
    EXPECT_TRUE(requested("https", "/hops/1"));
    EXPECT_FALSE(requested("https", "/hops/0"));

    EXPECT_EQ(body_of(fetch(*client, url("https", "/hops/5"))), "arrived");
}

// A server that sends more than a manifest or a package may hold would fill
// the memory: the bound is kept while the body arrives, whether its length is
// announced or not, and a body that never ends is refused once past it.
TEST_F(http_client_test, a_body_past_its_bound_is_refused_while_it_arrives) {
    struct row {
        const char* name;
        const char* path;
        bool refused;
    };
    const row rows[] = {
        {"exactly the bound, in chunks", "/chunked/4096", false},
        {"exactly the bound, with its length", "/length/4096", false},
        {"one byte over, in chunks", "/chunked/4097", true},
        {"a body in chunks that never ends", "/endless", true},
        // Nothing follows the headers: only a client that believes the
        // announced length answers before the timeout.
        {"an announced length one byte over", "/announce/4097", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto client = trusting_client();
        ASSERT_TRUE(client);
        const std::string address = url("https", r.path);
        const auto got = fetch(*client, address);
        if (r.refused)
            EXPECT_EQ(error_of(got), address + too_large);
        else
            EXPECT_EQ(body_of(got), std::string(bound, 'x'));
    }
}

// A server that pretends to be the release host without the host's
// certificate is refused during the handshake, before any request is sent.
TEST_F(http_client_test, a_server_whose_certificate_is_not_trusted_is_refused) {
    struct row {
        const char* name;
        const char* listener;
        bool systems_store;  // the program's own client; otherwise one that trusts the test's authority
    };
    const row rows[] = {
        {"a self-signed certificate, on the system's store", "self_signed", true},
        {"a self-signed certificate, beside a trusted authority", "self_signed", false},
        {"a trusted authority's certificate for another host", "other_host", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto client = r.systems_store ? shell::make_http_client(10s) : trusting_client();
        ASSERT_TRUE(client);
        EXPECT_EQ(error_of(fetch(*client, url(r.listener, "/length/10"))), untrusted);
        EXPECT_FALSE(requested(r.listener));
    }
    // The same client trusts the server that has the authority's certificate
    // for this host.
    auto client = trusting_client();
    ASSERT_TRUE(client);
    EXPECT_EQ(body_of(fetch(*client, url("https", "/length/10"))), std::string(10, 'x'));
}

// A server that goes silent, before its headers or in the middle of the body,
// would hold the update round for good: the request ends with the timeout.
TEST_F(http_client_test, a_server_that_goes_silent_ends_the_request_with_the_timeout) {
    struct row {
        const char* name;
        const char* path;
    };
    const row rows[] = {
        {"silent before the headers", "/stall"},
        {"silent in the middle of the body", "/stall-body"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto client = trusting_client(1s);
        ASSERT_TRUE(client);
        EXPECT_EQ(error_of(fetch(*client, url("https", r.path))), timed_out);
    }
}

}  // namespace
}  // namespace halvane::testing

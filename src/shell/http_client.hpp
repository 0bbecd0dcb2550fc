// Fetching a file over HTTP(S) from a background thread: the updater's only
// door to the network. Plain C++; the implementation is libsoup's.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace halvane::shell {

// Says whether an address may be fetched; the error is the reason it may not.
using address_admission = std::function<std::expected<void, std::string>(std::string_view url)>;

class http_client {
public:
    virtual ~http_client() = default;
    // The body of a GET that answers 200. Redirects are followed only to
    // addresses that `admit` accepts; a body over `max_bytes` is refused as
    // soon as it is announced or read. Blocks the calling thread.
    virtual std::expected<std::string, std::string> get(const std::string& url, std::size_t max_bytes,
                                                        const address_admission& admit) = 0;
    // From any thread: ends the request in progress and refuses later ones.
    virtual void cancel() = 0;
};

// A client on the system's certificate store, whose requests fail when the
// server sends nothing for `timeout`. Defined by the GTK shell.
std::unique_ptr<http_client> make_http_client(std::chrono::seconds timeout);

// The same client, trusting only the certificate authorities in the PEM file
// `authorities` in place of the system's store: for tests, whose servers on
// this computer have certificates of their own. The program never calls it.
std::expected<std::unique_ptr<http_client>, std::string> make_http_client_trusting(std::chrono::seconds timeout,
                                                                                   const std::string& authorities);

}  // namespace halvane::shell

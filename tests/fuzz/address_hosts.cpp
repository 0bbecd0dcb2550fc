// Reads a JSON array of addresses on standard input and prints, for each, a
// JSON object with what the address parser makes of it: {"accepted": false}
// or {"accepted": true, "scheme": ..., "host": ...}. address_hosts.mjs holds
// the answers against a WHATWG parser.
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "app/url.hpp"

int main() {
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const nlohmann::json addresses = nlohmann::json::parse(input, nullptr, false);
    if (!addresses.is_array()) {
        std::cerr << "expected a JSON array of strings on standard input\n";
        return 2;
    }
    nlohmann::json answers = nlohmann::json::array();
    for (const auto& address : addresses) {
        const auto parsed = halvane::app::parse_url(address.get<std::string>());
        if (!parsed) {
            answers.push_back({{"accepted", false}});
        } else {
            answers.push_back({{"accepted", true}, {"scheme", parsed->scheme}, {"host", parsed->host}});
        }
    }
    std::cout << answers.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// Which document may speak for which window: the tokens of the documents
// each window has committed (see bridge_documents.hpp).
#include "shell/bridge_documents.hpp"

#include <random>

namespace halvane::shell {

// The returned reference points at the stored token. The next commit in the same window overwrites
// it and closed destroys it, so copy it to keep it longer.
const std::string& bridge_documents::committed(std::string_view window_label, std::string url) {
    auto& entry = m_documents[std::string(window_label)];
    // Replacing the whole entry is what ends the old token, since find compares only against
    // stored entries.
    entry = document{random_token(), std::move(url)};
    return entry.token;
}

void bridge_documents::closed(std::string_view window_label) {
    if (auto found = m_documents.find(window_label); found != m_documents.end()) m_documents.erase(found);
}

const bridge_documents::document* bridge_documents::current(std::string_view window_label) const {
    const auto found = m_documents.find(window_label);
    return found == m_documents.end() ? nullptr : &found->second;
}

// The map is keyed by label, so this walks the windows and compares tokens. The caller is returned
// as a copy, which later commits do not change.
std::optional<bridge_documents::caller> bridge_documents::find(std::string_view token) const {
    if (token.empty()) return std::nullopt;
    for (const auto& [label, document] : m_documents)
        if (document.token == token) return caller{label, document.committed_url};
    return std::nullopt;
}

std::string random_token() {
    std::random_device source;
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        const auto word = static_cast<std::uint32_t>(source());
        // Takes the highest four bits first and keeps leading zeros, so a word of 0xbeef gives
        // "0000beef" and the token length never varies.
        for (int shift = 28; shift >= 0; shift -= 4) token.push_back(digits[(word >> shift) & 0xf]);
    }
    return token;
}

}  // namespace halvane::shell

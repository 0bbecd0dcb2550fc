// Which document may speak for which window on the command bridge.
//
// Each document that a window commits gets a fresh token, which the shell
// hands to that document's relay; the relay sends it with every call. A call
// is judged by the address that its token's document committed: while a
// window loads the next page, the web view already reports the new address,
// but the old document still runs and still holds its token until the next
// document commits. A load that never commits (a download, an empty answer,
// a failure) leaves the document and its token as they were.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::shell {

class bridge_documents {
public:
    struct document {
        std::string token;
        std::string committed_url;
    };
    struct caller {
        std::string window_label;
        std::string committed_url;
    };

    // A new document has committed in the window; ends the token of the one
    // before and returns the new document's token.
    const std::string& committed(std::string_view window_label, std::string url);
    // The window has gone, and every call of its documents with it.
    void closed(std::string_view window_label);

    // The current document of a window, if it has committed one.
    const document* current(std::string_view window_label) const;
    // The window and committed address behind a token; nothing for a token
    // that ended or never was.
    std::optional<caller> find(std::string_view token) const;

private:
    std::map<std::string, document, std::less<>> m_documents;  // by window label
};

// A token no one can guess: 128 bits from the system's random source, as
// 32 lower-case hexadecimal digits.
std::string random_token();

}  // namespace halvane::shell

/*
 * Checks how bridge tokens are issued and withdrawn. A commit gives the window's new document a
 * fresh token, which leads back to the window label and the committed address, while the label
 * leads to the current token. The next commit in the same window, or its closing, ends the token;
 * other windows keep theirs.
 */
#include "shell/bridge_documents.hpp"

#include <gtest/gtest.h>

#include <set>

namespace halvane::shell {
namespace {

TEST(bridge_documents, a_token_names_the_address_its_document_committed_until_the_next_commit) {
    bridge_documents documents;
    const std::string first = documents.committed("main", "https://other.example/frame");
    ASSERT_EQ(documents.find(first)->committed_url, "https://other.example/frame");
    EXPECT_EQ(documents.find(first)->window_label, "main");
    EXPECT_EQ(documents.current("main")->token, first);

    // The label stays "main", so only the token tells a late call of the old document from one of
    // the new.
    const std::string second = documents.committed("main", "halvane://localhost/offline.html");
    EXPECT_NE(second, first);
    EXPECT_FALSE(documents.find(first)) << "the document before may call nothing any more";
    EXPECT_EQ(documents.find(second)->committed_url, "halvane://localhost/offline.html");
}

TEST(bridge_documents, windows_are_kept_apart_and_end_with_their_window) {
    bridge_documents documents;
    const std::string main = documents.committed("main", "halvane://localhost/index.html");
    const std::string popup = documents.committed("popup-0", "https://app.halvane.test/pay");
    EXPECT_EQ(documents.find(main)->window_label, "main");
    EXPECT_EQ(documents.find(popup)->window_label, "popup-0");

    documents.closed("popup-0");
    EXPECT_FALSE(documents.find(popup));
    EXPECT_FALSE(documents.current("popup-0"));
    EXPECT_TRUE(documents.find(main));
    EXPECT_FALSE(documents.find("")) << "a call without a token names no one";
}

TEST(bridge_documents, tokens_cannot_be_guessed) {
    std::set<std::string> seen;
    // The form is asserted on every round, so the first malformed token stops the test before the
    // count of distinct ones is compared.
    for (int i = 0; i < 1000; ++i) {
        const std::string token = random_token();
        ASSERT_EQ(token.size(), 32u);
        ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace halvane::shell

#include "app/permissions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "app/local_pages.hpp"
#include "config.hpp"

namespace halvane::app {
namespace {

const caller_policy policy{.service_domain = "halvane.app", .local_scheme = "halvane"};

// The screen commands have no body yet, so they are granted to no one (see
// the registry test); they join these lists when they are registered.
constexpr std::array<std::string_view, 11> every_command{
    "desktop_install_info", "offline_add",      "offline_snapshot",      "offline_status",
    "offline_queue",        "offline_open",     "offline_save_pass",     "offline_clear_pass",
    "offline_remove",       "shell_start_drag", "shell_toggle_maximize",
};

// All but the install information, adding to the queue and the snapshot.
const std::set<std::string_view> remote_commands{
    "offline_status",     "offline_queue",  "offline_open",     "offline_save_pass",
    "offline_clear_pass", "offline_remove", "shell_start_drag", "shell_toggle_maximize",
};

enum class granted { every_command, remote_commands, nothing };

struct caller_case {
    const char* name;
    std::string_view label;
    std::string_view page_url;
    granted expected;
};

const caller_case callers[] = {
    {"start_page", "main", "halvane://localhost/index.html", granted::every_command},
    {"offline_page", "main", "halvane://localhost/offline.html", granted::every_command},
    {"service_subdomain", "main", "https://web.halvane.app/admin/people?id=4#top", granted::remote_commands},
    {"deeper_subdomain", "main", "https://eu.web.halvane.app/", granted::remote_commands},
    {"subdomain_upper_case", "main", "https://WEB.Halvane.APP/", granted::remote_commands},
    {"subdomain_explicit_default_port", "main", "https://web.halvane.app:443/", granted::remote_commands},
    {"localhost_with_port", "main", "http://localhost:3000/admin", granted::remote_commands},
    {"localhost_without_port", "main", "http://localhost/", granted::remote_commands},
    {"bare_service_domain", "main", "https://halvane.app/", granted::nothing},
    {"service_subdomain_over_http", "main", "http://web.halvane.app/", granted::nothing},
    // The pattern names no port, so it admits the default port only.
    {"service_subdomain_other_port", "main", "https://web.halvane.app:8443/", granted::nothing},
    {"service_look_alike_without_dot", "main", "https://webhalvane.app/", granted::nothing},
    {"service_domain_as_prefix", "main", "https://web.halvane.app.evil.test/", granted::nothing},
    {"service_name_in_credentials", "main", "https://web.halvane.app@evil.test/", granted::nothing},
    {"credentials_on_service_page", "main", "https://user:pw@web.halvane.app/", granted::nothing},
    {"backslash_before_service_name", "main", "https://evil.test\\@web.halvane.app/", granted::nothing},
    {"loopback_address", "main", "http://127.0.0.1:8080/", granted::nothing},
    {"localhost_over_https", "main", "https://localhost:3000/", granted::nothing},
    {"localhost_as_prefix", "main", "http://localhost.evil.test/", granted::nothing},
    {"ipv6_loopback", "main", "http://[::1]:3000/", granted::nothing},
    {"local_pages_host_in_http_form", "main", "http://halvane.localhost/index.html", granted::nothing},
    {"another_host", "main", "https://example.org/", granted::nothing},
    {"blob_of_service_page", "main", "blob:https://web.halvane.app/5f0c", granted::nothing},
    {"blank", "main", "about:blank", granted::nothing},
    {"local_file", "main", "file:///home/ann/index.html", granted::nothing},
    {"no_address", "main", "", granted::nothing},
    {"start_page_in_popup", "popup-0", "halvane://localhost/index.html", granted::nothing},
    {"service_page_in_popup", "popup-0", "https://web.halvane.app/admin", granted::nothing},
    {"service_page_in_output", "output-stage", "https://web.halvane.app/present/1", granted::nothing},
    {"start_page_in_output", "output-audience", "halvane://localhost/index.html", granted::nothing},
    {"label_case_differs", "Main", "halvane://localhost/index.html", granted::nothing},
    {"empty_label", "", "halvane://localhost/index.html", granted::nothing},
};

// The origin that a document at this address reports; documents without a
// host report "null".
std::string own_origin(std::string_view page_url) { return document_origin(page_url).value_or("null"); }

TEST(permissions, every_command_against_every_caller) {
    for (const auto& caller : callers) {
        for (const auto command : every_command) {
            SCOPED_TRACE(std::string{caller.name} + " calls " + std::string{command});
            const bool expected = caller.expected == granted::every_command ||
                                  (caller.expected == granted::remote_commands && remote_commands.contains(command));
            EXPECT_EQ(command_permitted(command, caller.label, caller.page_url, own_origin(caller.page_url), policy),
                      expected);
        }
    }
}

// Beside the matrix: the document behind a call. The shell names the address
// that the calling document committed (never the one the window is loading
// meanwhile) and the origin that the document reported.
struct document_case {
    const char* name;
    std::string_view committed_url;
    std::string_view reported_origin;
    bool admitted;
};

const document_case documents[] = {
    {"start_page", "halvane://localhost/index.html", "halvane://localhost", true},
    {"offline_page", "halvane://localhost/offline.html", "halvane://localhost", true},
    {"service_page", "https://web.halvane.app/admin", "https://web.halvane.app", true},
    {"localhost_with_port", "http://localhost:5173/", "http://localhost:5173", true},
    // A blob made by a sandboxed frame has an opaque origin. While it sends
    // the window to the offline page, its calls still name its own address.
    {"opaque_document_while_the_local_page_loads", "blob:null/5f0c5e2a", "null", false},
    {"opaque_origin_claimed_on_local_page", "halvane://localhost/offline.html", "null", false},
    {"opaque_origin_claimed_on_service_page", "https://web.halvane.app/", "null", false},
    {"no_origin_reported", "halvane://localhost/offline.html", "", false},
    {"service_origin_on_local_address", "halvane://localhost/offline.html", "https://web.halvane.app", false},
    {"local_origin_on_service_address", "https://web.halvane.app/", "halvane://localhost", false},
    {"origin_with_another_port", "http://localhost:5173/", "http://localhost:5174", false},
    // A local page is exactly the local scheme on host localhost.
    {"local_scheme_on_another_host", "halvane://evil/offline.html", "halvane://evil", false},
    {"local_scheme_on_localhost_look_alike", "halvane://localhost.evil.test/offline.html",
     "halvane://localhost.evil.test", false},
    {"local_scheme_with_a_port", "halvane://localhost:8080/offline.html", "halvane://localhost:8080", false},
    {"local_scheme_with_a_user_name", "halvane://ann@localhost/offline.html", "halvane://localhost", false},
    {"local_scheme_without_host", "halvane:offline.html", "null", false},
};

TEST(permissions, the_calling_document_and_its_origin) {
    for (const auto& document : documents) {
        SCOPED_TRACE(document.name);
        // offline_status is open to local and remote pages alike.
        EXPECT_EQ(command_permitted("offline_status", "main", document.committed_url, document.reported_origin, policy),
                  document.admitted);
    }
}

TEST(permissions, names_match_exactly) {
    const std::string_view unknown[] = {
        "Offline_status", "OFFLINE_STATUS", "offline_status ", " offline_status", std::string_view{"offline_status\0", 15},
        "", "shell_Start_drag", "offline", "plugin:opener|open_url", "plugin:dialog|message", "plugin:updater|check",
        "plugin:window-state|save_window_state", "plugin:app|version",
    };
    for (const auto command : unknown) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(command_permitted(command, "main", "halvane://localhost/index.html", "halvane://localhost", policy));
        EXPECT_FALSE(command_permitted(command, "main", "https://web.halvane.app/", "https://web.halvane.app", policy));
    }
}

TEST(permissions, caller_origins) {
    EXPECT_EQ(classify_caller("halvane://localhost/index.html", policy), caller_origin::local);
    EXPECT_EQ(classify_caller("https://web.halvane.app/", policy), caller_origin::remote);
    EXPECT_EQ(classify_caller("http://localhost:5173/", policy), caller_origin::remote);
    EXPECT_EQ(classify_caller("https://halvane.app/", policy), caller_origin::other);
}

TEST(permissions, compiled_in_settings) {
    const std::string base{config::base_url};
    const std::string bare = "https://" + std::string{config::service_domain};
    EXPECT_TRUE(command_permitted("offline_add", "main", start_page_url, "halvane://localhost"));
    EXPECT_TRUE(command_permitted("offline_status", "main", base + "/admin", base));
    EXPECT_FALSE(command_permitted("offline_add", "main", base + "/admin", base));
    EXPECT_FALSE(command_permitted("offline_status", "main", bare + "/", bare));
}

}  // namespace
}  // namespace halvane::app

#include "app/permissions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "app/command_registry.hpp"
#include "app/local_pages.hpp"
#include "config.hpp"

namespace halvane::app {
namespace {

// Two builds of the program: one for the real service, and one whose base
// address is a development server on this computer (as the demo's is).
const caller_policy service_build{
    .base_url = "https://web.halvane.app", .service_domain = "halvane.app", .local_scheme = "halvane"};
const caller_policy localhost_build{
    .base_url = "http://localhost:3000", .service_domain = "halvane.app", .local_scheme = "halvane"};
const caller_policy& policy = service_build;

// Who may call each command: the program's own pages, the hosted web app.
// Every registered command needs a row here (checked below), so a new one
// cannot slip in with a grant nobody decided on.
struct expected_grant {
    std::string_view command;
    bool local;
    bool remote;
};

const expected_grant expected_grants[] = {
    {"desktop_install_info", true, false}, {"offline_add", true, false},          {"offline_snapshot", true, false},
    {"offline_status", true, true},        {"offline_queue", true, true},         {"offline_open", true, true},
    {"offline_save_pass", true, true},     {"offline_clear_pass", true, true},    {"offline_remove", true, true},
    {"shell_start_drag", true, true},      {"shell_toggle_maximize", true, true}, {"screens_list", true, true},
    {"screens_outputs", true, true},       {"screens_open_output", true, true},   {"screens_close_output", true, true},
};

const expected_grant* grant_of(std::string_view command) {
    for (const auto& grant : expected_grants)
        if (grant.command == command) return &grant;
    return nullptr;
}

TEST(permissions, every_registered_command_has_a_row) {
    for (const auto& entry : command_registry()) {
        SCOPED_TRACE(std::string{entry.name});
        EXPECT_NE(grant_of(entry.name), nullptr) << "a registered command without a row in expected_grants";
    }
    for (const auto& grant : expected_grants)
        EXPECT_NE(find_command(grant.command), nullptr) << grant.command << " has a row but is not registered";
}

enum class granted { every_command, remote_commands, nothing };

// What a page gets in each kind of build.
struct caller_case {
    const char* name;
    std::string_view label;
    std::string_view page_url;
    granted in_service_build;
    granted in_localhost_build;
};

constexpr auto every = granted::every_command;
constexpr auto remote = granted::remote_commands;
constexpr auto none = granted::nothing;

const caller_case callers[] = {
    {"start_page", "main", "halvane://localhost/index.html", every, every},
    {"offline_page", "main", "halvane://localhost/offline.html", every, every},
    {"service_subdomain", "main", "https://web.halvane.app/admin/people?id=4#top", remote, remote},
    {"deeper_subdomain", "main", "https://eu.web.halvane.app/", remote, remote},
    {"subdomain_upper_case", "main", "https://WEB.Halvane.APP/", remote, remote},
    {"subdomain_explicit_default_port", "main", "https://web.halvane.app:443/", remote, remote},
    // Only a development build admits a local server, and only on its own port:
    // any other program listening on this computer is not the web app.
    {"localhost_on_the_base_port", "main", "http://localhost:3000/admin", none, remote},
    {"localhost_on_the_base_port_upper_case", "main", "http://LOCALHOST:3000/", none, remote},
    {"localhost_on_another_port", "main", "http://localhost:3001/admin", none, none},
    {"localhost_without_port", "main", "http://localhost/", none, none},
    {"localhost_over_https", "main", "https://localhost:3000/", none, none},
    {"loopback_on_the_base_port", "main", "http://127.0.0.1:3000/", none, none},
    {"loopback_address", "main", "http://127.0.0.1:8080/", none, none},
    {"localhost_as_prefix", "main", "http://localhost.evil.test:3000/", none, none},
    {"localhost_with_credentials", "main", "http://ann@localhost:3000/", none, none},
    {"ipv6_loopback", "main", "http://[::1]:3000/", none, none},
    {"bare_service_domain", "main", "https://halvane.app/", none, none},
    {"service_subdomain_over_http", "main", "http://web.halvane.app/", none, none},
    // The pattern names no port, so it admits the default port only.
    {"service_subdomain_other_port", "main", "https://web.halvane.app:8443/", none, none},
    {"service_look_alike_without_dot", "main", "https://webhalvane.app/", none, none},
    {"service_domain_as_prefix", "main", "https://web.halvane.app.evil.test/", none, none},
    {"service_name_in_credentials", "main", "https://web.halvane.app@evil.test/", none, none},
    {"credentials_on_service_page", "main", "https://user:pw@web.halvane.app/", none, none},
    {"backslash_before_service_name", "main", "https://evil.test\\@web.halvane.app/", none, none},
    {"local_pages_host_in_http_form", "main", "http://halvane.localhost/index.html", none, none},
    {"another_host", "main", "https://example.org/", none, none},
    {"blob_of_service_page", "main", "blob:https://web.halvane.app/5f0c", none, none},
    {"blank", "main", "about:blank", none, none},
    {"local_file", "main", "file:///home/ann/index.html", none, none},
    {"no_address", "main", "", none, none},
    {"start_page_in_popup", "popup-0", "halvane://localhost/index.html", none, none},
    {"service_page_in_popup", "popup-0", "https://web.halvane.app/admin", none, none},
    {"local_server_in_popup", "popup-0", "http://localhost:3000/admin", none, none},
    {"service_page_in_output", "output-stage", "https://web.halvane.app/present/1", none, none},
    {"start_page_in_output", "output-audience", "halvane://localhost/index.html", none, none},
    {"label_case_differs", "Main", "halvane://localhost/index.html", none, none},
    {"empty_label", "", "halvane://localhost/index.html", none, none},
};

// The origin that a document at this address reports; documents without a
// host report "null".
std::string own_origin(std::string_view page_url) { return document_origin(page_url).value_or("null"); }

bool expected_for(granted kind, const expected_grant& grant) {
    switch (kind) {
        case granted::every_command: return grant.local;
        case granted::remote_commands: return grant.remote;
        case granted::nothing: return false;
    }
    return false;
}

TEST(permissions, every_command_against_every_caller_in_both_kinds_of_build) {
    const std::pair<const char*, const caller_policy*> builds[] = {{"service build", &service_build},
                                                                   {"localhost build", &localhost_build}};
    for (const auto& [build_name, build] : builds) {
        for (const auto& caller : callers) {
            const granted kind = build == &service_build ? caller.in_service_build : caller.in_localhost_build;
            for (const auto& entry : command_registry()) {
                const expected_grant* grant = grant_of(entry.name);
                ASSERT_NE(grant, nullptr) << entry.name;
                SCOPED_TRACE(std::string{build_name} + ": " + caller.name + " calls " + std::string{entry.name});
                // An admitted call gets the very entry it named, for the table to run.
                const command_entry* admitted =
                    permitted_command(entry.name, caller.label, caller.page_url, own_origin(caller.page_url), *build);
                EXPECT_EQ(admitted != nullptr, expected_for(kind, *grant));
                if (admitted) {
                    EXPECT_EQ(admitted, &entry);
                }
            }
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

// A development build on port 5173, so that a local server's page is admitted too.
const caller_policy dev_server_build{
    .base_url = "http://localhost:5173", .service_domain = "halvane.app", .local_scheme = "halvane"};

TEST(permissions, the_calling_document_and_its_origin) {
    for (const auto& document : documents) {
        SCOPED_TRACE(document.name);
        // offline_status is open to local and remote pages alike.
        EXPECT_EQ(permitted_command("offline_status", "main", document.committed_url, document.reported_origin,
                                    dev_server_build) != nullptr,
                  document.admitted);
    }
}

TEST(permissions, names_match_exactly) {
    const std::string_view unknown[] = {
        "Offline_status",
        "OFFLINE_STATUS",
        "offline_status ",
        " offline_status",
        std::string_view{"offline_status\0", 15},
        "",
        "shell_Start_drag",
        "offline",
        "plugin:opener|open_url",
        "plugin:dialog|message",
        "plugin:updater|check",
        "plugin:window-state|save_window_state",
        "plugin:app|version",
    };
    for (const auto command : unknown) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(
            permitted_command(command, "main", "halvane://localhost/index.html", "halvane://localhost", policy));
        EXPECT_FALSE(permitted_command(command, "main", "https://web.halvane.app/", "https://web.halvane.app", policy));
    }
}

TEST(permissions, caller_origins) {
    EXPECT_EQ(classify_caller("halvane://localhost/index.html", policy), caller_origin::local);
    EXPECT_EQ(classify_caller("https://web.halvane.app/", policy), caller_origin::remote);
    EXPECT_EQ(classify_caller("http://localhost:5173/", policy), caller_origin::other);
    EXPECT_EQ(classify_caller("http://localhost:5173/", dev_server_build), caller_origin::remote);
    EXPECT_EQ(classify_caller("https://halvane.app/", policy), caller_origin::other);
}

TEST(permissions, compiled_in_settings) {
    const std::string base{config::base_url};
    const std::string bare = "https://" + std::string{config::service_domain};
    EXPECT_TRUE(permitted_command("offline_add", "main", start_page_url, "halvane://localhost"));
    EXPECT_TRUE(permitted_command("offline_status", "main", base + "/admin", base));
    EXPECT_FALSE(permitted_command("offline_add", "main", base + "/admin", base));
    EXPECT_FALSE(permitted_command("offline_status", "main", bare + "/", bare));
    if (!base.starts_with("http://localhost")) {
        EXPECT_FALSE(permitted_command("offline_status", "main", "http://localhost:3000/", "http://localhost:3000"));
    }
}

}  // namespace
}  // namespace halvane::app

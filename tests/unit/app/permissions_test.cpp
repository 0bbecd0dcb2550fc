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

constexpr std::array<std::string_view, 15> every_command{
    "desktop_install_info", "offline_add",        "offline_snapshot",      "offline_status",
    "offline_queue",        "offline_open",       "offline_save_pass",     "offline_clear_pass",
    "offline_remove",       "screens_list",       "screens_outputs",       "screens_open_output",
    "screens_close_output", "shell_start_drag",   "shell_toggle_maximize",
};

// All but the install information, adding to the queue and the snapshot.
const std::set<std::string_view> remote_commands{
    "offline_status",      "offline_queue",        "offline_open",     "offline_save_pass",
    "offline_clear_pass",  "offline_remove",       "screens_list",     "screens_outputs",
    "screens_open_output", "screens_close_output", "shell_start_drag", "shell_toggle_maximize",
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

TEST(permissions, every_command_against_every_caller) {
    for (const auto& caller : callers) {
        for (const auto command : every_command) {
            SCOPED_TRACE(std::string{caller.name} + " calls " + std::string{command});
            const bool expected = caller.expected == granted::every_command ||
                                  (caller.expected == granted::remote_commands && remote_commands.contains(command));
            EXPECT_EQ(command_permitted(command, caller.label, caller.page_url, policy), expected);
        }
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
        EXPECT_FALSE(command_permitted(command, "main", "halvane://localhost/index.html", policy));
        EXPECT_FALSE(command_permitted(command, "main", "https://web.halvane.app/", policy));
    }
}

TEST(permissions, caller_origins) {
    EXPECT_EQ(classify_caller("halvane://localhost/index.html", policy), caller_origin::local);
    EXPECT_EQ(classify_caller("https://web.halvane.app/", policy), caller_origin::remote);
    EXPECT_EQ(classify_caller("http://localhost:5173/", policy), caller_origin::remote);
    EXPECT_EQ(classify_caller("https://halvane.app/", policy), caller_origin::other);
}

TEST(permissions, compiled_in_settings) {
    EXPECT_TRUE(command_permitted("offline_add", "main", start_page_url));
    EXPECT_TRUE(command_permitted("offline_status", "main", std::string{config::base_url} + "/admin"));
    EXPECT_FALSE(command_permitted("offline_add", "main", std::string{config::base_url} + "/admin"));
    EXPECT_FALSE(command_permitted("offline_status", "main", "https://" + std::string{config::service_domain} + "/"));
}

}  // namespace
}  // namespace halvane::app

// The demo's sign-in page saves an offline pass and a snapshot of its sample
// congregation with offline_save_pass. These tests put the demo's own data
// through the same command, so that a change on either side shows here and not
// first in front of someone trying the demo.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdio.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "offline/commands.hpp"
#include "temp_folder.hpp"
#include "test_paths.hpp"

namespace {

using json = nlohmann::json;
namespace offline = halvane::offline;

// What the demo service hands its sign-in page: {"pass": …, "snapshot": …}.
json demo_sign_in_data() {
    const std::string command = std::string(halvane::testing::paths::python) + " " + halvane::testing::paths::demo_sample;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return nullptr;
    std::string text;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    if (pclose(pipe) != 0) return nullptr;
    return json::parse(text, nullptr, false);
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

class demo_sample : public ::testing::Test {
protected:
    void SetUp() override {
        m_signed_in = demo_sign_in_data();
        ASSERT_TRUE(m_signed_in.is_object()) << "demo/sample.py gave no JSON object";
    }

    halvane::testing::temp_folder m_made{"halvane-demo"};
    const std::filesystem::path m_data = m_made.path();
    json m_signed_in;
};

TEST_F(demo_sample, the_program_keeps_the_pass_and_snapshot_that_sign_in_saves) {
    const json& pass = m_signed_in["pass"];
    const json& snapshot = m_signed_in["snapshot"];
    const auto status = offline::offline_save_pass(m_data, pass, snapshot);
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ((*status)["usable"], true) << status->dump();
    EXPECT_EQ((*status)["business_id"], pass["business_id"]);
    EXPECT_EQ((*status)["expires_at"], pass["expires_at"]);
    EXPECT_EQ((*status)["snapshot_at"], snapshot["generated_at"]);

    const auto stored = offline::offline_snapshot(m_data);
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(*stored, snapshot);
}

TEST_F(demo_sample, the_snapshot_has_what_the_offline_page_reads) {
    const json& snapshot = m_signed_in["snapshot"];
    const json& people = snapshot["people"];
    ASSERT_TRUE(people.is_array());
    EXPECT_GE(people.size(), 400u);
    std::set<std::string> ids;
    bool accents = false;
    for (const json& person : people) {
        ASSERT_TRUE(person["id"].is_string()) << person.dump();
        ASSERT_TRUE(person["first_name"].is_string() && person["last_name"].is_string()) << person.dump();
        ids.insert(person["id"].get<std::string>());
        for (const char* key : {"first_name", "last_name"})
            for (unsigned char c : person[key].get<std::string>()) accents = accents || c >= 0x80;
    }
    EXPECT_EQ(ids.size(), people.size()) << "person ids repeat";
    EXPECT_TRUE(accents) << "no name outside ASCII";

    // The page selects the first event of today; the demo always has one.
    bool one_today = false;
    for (const json& event : snapshot["events"]) {
        ASSERT_TRUE(event["id"].is_string() && event["name"].is_string() && event["date"].is_string()) << event.dump();
        one_today = one_today || event["date"] == today();
    }
    EXPECT_TRUE(one_today) << "no event dated " << today();
    ASSERT_TRUE(snapshot["event_types"].is_array());
    for (const json& type : snapshot["event_types"]) EXPECT_TRUE(type.is_string());
}

}  // namespace

/*
 * Runs desktop_install_info() against real folders and compares both the JSON it returns and the
 * bytes left in install.json. A valid stored identifier must come back unchanged with first_launch
 * false; anything else must lead to a new identifier, first_launch true and, where the place can
 * be written, a file replaced whole. Where it cannot be written, each call must still answer, with
 * a different identifier every time. The fixture supplies the folder, and read_only_files can be
 * passed as the second argument to refuse writes without relying on permissions.
 */
#include "install/install_identity.hpp"

#include "program_version.hpp"
#include "install/install_id.hpp"
#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvane::install {
namespace {

using halvane::testing::names_in;
using halvane::testing::read_file;
using halvane::testing::temp_folder;
using halvane::testing::write_file;

constexpr std::string_view stored_lowercase = "0123456789abcdef0123456789abcdef";
constexpr std::string_view stored_uppercase = "0123456789ABCDEF0123456789ABCDEF";

// The exact bytes expected on disk: a single member, no spaces and no final newline.
std::string written_form(std::string_view id) { return std::string(R"({"install_id":")") + std::string(id) + R"("})"; }

// Stricter than is_valid_install_id(), which also accepts uppercase: a newly made identifier has
// lowercase digits only. A missing or non-string member throws and so fails the test.
bool is_fresh_id(const nlohmann::json& info) {
    const auto id = info.at("install_id").get<std::string>();
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Reads the real files and refuses every change, as a folder without write
// permission does. It stands in for such a folder when the tests run as a
// user whom permissions do not stop.
class read_only_files final : public install_files {
public:
    std::optional<std::string> read_whole(const std::filesystem::path& file) override {
        return system_install_files().read_whole(file);
    }
    // Has no result to report failure with, so the refusal shows only in replace_whole().
    void create_folders(const std::filesystem::path&) override {}
    bool replace_whole(const std::filesystem::path&, std::string_view) override {
        ++m_refused_writes;
        return false;
    }

    // Lets a test tell a refused write from one that was never tried.
    int m_refused_writes = 0;
};

class install_identity_test : public ::testing::Test {
protected:
    // The folder exists but is empty, so a test starts as a first launch unless it writes
    // install.json itself.
    void SetUp() override { std::filesystem::create_directory(m_app_data); }

    std::filesystem::path install_file() const { return m_app_data / "install.json"; }

    // Must stay declared before m_app_data, whose initializer calls m_folder.path().
    temp_folder m_folder{"halvane-install"};
    std::filesystem::path m_app_data = m_folder.path() / "app-data";
};

TEST_F(install_identity_test, first_call_makes_and_stores_an_identifier_that_later_calls_read) {
    const auto first = desktop_install_info(m_app_data);
    ASSERT_TRUE(is_fresh_id(first)) << first.dump();
    EXPECT_EQ(first.at("first_launch"), true);
    const auto id = first.at("install_id").get<std::string>();
    EXPECT_EQ(read_file(install_file()), written_form(id));
    // A temporary file left beside install.json would show up here.
    EXPECT_EQ(names_in(m_app_data), std::vector<std::string>{"install.json"});

    const auto second = desktop_install_info(m_app_data);
    EXPECT_EQ(second.at("install_id"), id);
    EXPECT_EQ(second.at("first_launch"), false);
}

TEST_F(install_identity_test, missing_application_data_folder_is_created_with_its_parents) {
    const auto nested = m_folder.path() / "not" / "there" / "yet";

    const auto info = desktop_install_info(nested);

    EXPECT_EQ(info.at("first_launch"), true);
    EXPECT_EQ(read_file(nested / "install.json"), written_form(info.at("install_id").get<std::string>()));
}

TEST_F(install_identity_test, stored_identifier_is_reported_as_stored_and_the_file_left_alone) {
    struct accepted_case {
        const char* name;
        std::string_view id;
        std::string content;
    };
    // The uppercase row shows that the identifier is not converted to lowercase; the other shows
    // that unknown members, their order and the layout do not matter and survive.
    const accepted_case cases[] = {
        {"uppercase", stored_uppercase, written_form(stored_uppercase)},
        {"extra_members_and_layout", stored_lowercase,
         "{\n  \"zeta\": [1, 2],\n  \"install_id\": \"0123456789abcdef0123456789abcdef\",\n"
         "  \"alpha\": {\"kept\": true}\n}\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        write_file(install_file(), row.content);

        const auto info = desktop_install_info(m_app_data);

        EXPECT_EQ(info.at("install_id"), row.id);
        EXPECT_EQ(info.at("first_launch"), false);
        EXPECT_EQ(read_file(install_file()), row.content);
    }
}

TEST_F(install_identity_test, file_without_a_valid_identifier_is_replaced_whole) {
    struct replaced_case {
        const char* name;
        std::string content;
    };
    // Each row breaks one condition: length, digits, type, place of the member, or the JSON around
    // it. The last rows with an identifier hold a perfectly valid one, so searching the text for
    // 32 digits would wrongly accept them; cut_short lacks only the closing brace.
    const replaced_case cases[] = {
        {"thirty_one_digits", R"({"install_id":"0123456789abcdef0123456789abcde","keep":1})"},
        {"thirty_three_digits", R"({"install_id":"0123456789abcdef0123456789abcdef0"})"},
        {"letter_outside_a_to_f", R"({"install_id":"0123456789abcdefg123456789abcdef"})"},
        {"number", R"({"install_id":12345678901234567890123456789012})"},
        {"empty_string", R"({"install_id":""})"},
        {"null", R"({"install_id":null})"},
        {"member_missing", R"({"id":"0123456789abcdef0123456789abcdef"})"},
        {"member_nested", R"({"data":{"install_id":"0123456789abcdef0123456789abcdef"}})"},
        {"top_level_array", R"(["0123456789abcdef0123456789abcdef"])"},
        {"top_level_string", R"("0123456789abcdef0123456789abcdef")"},
        {"not_json", "install_id=0123456789abcdef0123456789abcdef"},
        {"cut_short", R"({"install_id":"0123456789abcdef0123456789abcdef")"},
        {"trailing_text", R"({"install_id":"0123456789abcdef0123456789abcdef"} and more)"},
        {"empty_file", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        write_file(install_file(), row.content);

        const auto info = desktop_install_info(m_app_data);

        ASSERT_TRUE(is_fresh_id(info)) << info.dump();
        EXPECT_EQ(info.at("first_launch"), true);
        // Comparing the whole file proves that nothing is merged: the "keep" member of the first
        // row must be gone. It also ties the returned identifier to the stored one.
        EXPECT_EQ(read_file(install_file()), written_form(info.at("install_id").get<std::string>()));
    }
}

TEST_F(install_identity_test, read_only_folder_gives_a_new_identifier_on_every_call) {
    // An invalid identifier makes both calls try to write; a valid one would be returned without
    // reaching replace_whole().
    write_file(install_file(), R"({"install_id":"too short"})");
    read_only_files files;

    const auto first = desktop_install_info(m_app_data, files);
    const auto second = desktop_install_info(m_app_data, files);

    EXPECT_TRUE(is_fresh_id(first));
    EXPECT_TRUE(is_fresh_id(second));
    EXPECT_EQ(first.at("first_launch"), true);
    EXPECT_EQ(second.at("first_launch"), true);
    EXPECT_NE(first.at("install_id"), second.at("install_id"));
    // One attempt per call: a refusal is neither retried nor remembered to skip the next attempt.
    EXPECT_EQ(files.m_refused_writes, 2);
    EXPECT_EQ(read_file(install_file()), R"({"install_id":"too short"})");
}

TEST_F(install_identity_test, read_only_folder_on_disk_gives_a_new_identifier_on_every_call) {
    namespace fs = std::filesystem;
    // Read and search permission remain, so only creating or changing entries is refused.
    fs::permissions(m_app_data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // Permissions do not stop a user such as root. If the probe appears, the folder is writable
    // after all and the expectations below would not hold.
    write_file(m_app_data / "probe", "");
    if (fs::exists(m_app_data / "probe")) {
        GTEST_SKIP() << "this user may write into read-only folders; the stand-in test covers the case";
    }

    const auto first = desktop_install_info(m_app_data);
    const auto second = desktop_install_info(m_app_data);

    EXPECT_EQ(first.at("first_launch"), true);
    EXPECT_EQ(second.at("first_launch"), true);
    EXPECT_NE(first.at("install_id"), second.at("install_id"));
    // Neither install.json nor a temporary file may appear; the probe is known to be absent at
    // this point.
    EXPECT_TRUE(names_in(m_app_data).empty());
}

// These folders cannot take the file whoever runs the tests: one lies below
// a plain file, and in the other install.json is itself a folder.
TEST_F(install_identity_test, unwritable_places_give_a_new_identifier_on_every_call) {
    write_file(m_folder.path() / "plain-file", "");
    // The inner folder keeps install.json from being empty, so it can be neither overwritten by a
    // file nor removed as an empty folder.
    std::filesystem::create_directories(m_app_data / "install.json" / "inside");
    const std::filesystem::path places[] = {m_folder.path() / "plain-file" / "app-data", m_app_data};

    for (const auto& place : places) {
        SCOPED_TRACE(place.string());
        const auto first = desktop_install_info(place);
        const auto second = desktop_install_info(place);

        EXPECT_TRUE(is_fresh_id(first));
        EXPECT_EQ(first.at("first_launch"), true);
        EXPECT_EQ(second.at("first_launch"), true);
        EXPECT_NE(first.at("install_id"), second.at("install_id"));
    }
    // Concerns the second place: the failed writes must leave no temporary file beside the
    // install.json folder.
    EXPECT_EQ(names_in(m_app_data), std::vector<std::string>{"install.json"});
}

// The values describe the build target, so these literals hold for the two
// targets that are built and tested.
TEST_F(install_identity_test, result_describes_this_build_with_sorted_keys) {
#if defined(__APPLE__) && defined(__x86_64__)
    constexpr std::string_view platform = "mac";
    constexpr std::string_view os = "macos x86_64";
#elif defined(__linux__) && defined(__x86_64__)
    constexpr std::string_view platform = "linux";
    constexpr std::string_view os = "linux x86_64";
#else
    GTEST_SKIP() << "no expected texts for this build target";
    // Never used at run time, as the skip returns first, but the code below needs both names to
    // compile.
    constexpr std::string_view platform{}, os{};
#endif
    // A fixed stored identifier makes the whole result predictable, with first_launch false.
    write_file(install_file(), written_form(stored_lowercase));

    const auto info = desktop_install_info(m_app_data);

    // dump() without an indent writes compact text, so this one comparison covers key order,
    // values and the absence of further members.
    EXPECT_EQ(info.dump(), std::string(R"({"first_launch":false,"install_id":")") + std::string(stored_lowercase) +
                               R"(","os":")" + std::string(os) + R"(","platform":")" + std::string(platform) +
                               R"(","version":")" + std::string(config::version) + R"("})");
}

// Calls racing on a first launch may each make an identifier; the file must
// end holding one of them whole.
TEST_F(install_identity_test, racing_first_calls_leave_one_of_their_identifiers) {
    constexpr int caller_count = 4;
    // Sized before the threads start, so each writes its own element and nothing is reallocated
    // under them.
    std::vector<nlohmann::json> results(caller_count);
    std::vector<std::thread> callers;
    for (int i = 0; i < caller_count; ++i) {
        callers.emplace_back([this, &results, i] { results[i] = desktop_install_info(m_app_data); });
    }
    for (auto& caller : callers) {
        caller.join();
    }

    std::set<std::string> made;
    for (const auto& result : results) {
        ASSERT_TRUE(is_valid_install_id(result.at("install_id").get<std::string>()));
        // A caller that found the file already written reports first_launch false and made
        // nothing, so its identifier is left out.
        if (result.at("first_launch") == true) {
            made.insert(result.at("install_id").get<std::string>());
        }
    }
    // The folder started empty, so at least one caller must have made an identifier.
    ASSERT_FALSE(made.empty());
    const auto content = read_file(install_file());
    // Which caller wins is open, but a file mixing two writes would match none of the candidates.
    EXPECT_TRUE(std::ranges::any_of(made, [&](const std::string& id) { return content == written_form(id); }))
        << content;
    EXPECT_EQ(names_in(m_app_data), std::vector<std::string>{"install.json"});
}

}  // namespace
}  // namespace halvane::install

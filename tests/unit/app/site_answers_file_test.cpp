/*
 * Writes permission answers to a real file in a temporary folder and reads them back. Each test
 * makes its own folder, so nothing carries over between them. The writer's result says whether it
 * worked, while the reader answers bad input with fewer entries or none.
 */
#include "app/site_answers_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "files/replace_file.hpp"
#include "temp_folder.hpp"

namespace halvane::app {
namespace {

using enum site_permission;

// The unnamed stream closes at the end of the statement, so the text is in the file before the
// caller reads it. Opening it also empties the file, which lets one test reuse a path.
void write_text(const std::filesystem::path& file, std::string_view text) {
    std::ofstream(file, std::ios::binary) << text;
}

TEST(site_answers_file, answers_come_back_as_written_in_a_private_file) {
    testing::temp_folder folder;
    const auto file = folder.path() / site_answers_file_name;
    const site_answers answers{
        {"https://app.halvane.test", {{notifications, true}, {camera, false}}},
        {"https://eu.halvane.test:8443", {{microphone, true}}},
    };
    ASSERT_TRUE(write_site_answers(files::system_file_system(), file, answers));
    EXPECT_EQ(read_site_answers(file), answers);
    // Compared as exact text, so key order counts: camera precedes notifications although the
    // answers above list notifications first.
    EXPECT_EQ(*files::read_file_bytes(file),
              R"({"https://app.halvane.test":{"camera":false,"notifications":true},)"
              R"("https://eu.halvane.test:8443":{"microphone":true}})");
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type and keeps the special bits, so exactly read and write for the
    // owner must be set.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(site_answers_file, what_cannot_be_read_counts_as_no_answer) {
    testing::temp_folder folder;
    const auto file = folder.path() / site_answers_file_name;
    EXPECT_TRUE(read_site_answers(file).empty()) << "no file";
    for (const char* text : {"", "not json", "[]", R"({"https://app.halvane.test":true})"}) {
        write_text(file, text);
        EXPECT_TRUE(read_site_answers(file).empty()) << text;
    }
    // Entries it cannot make sense of are left out, the rest is kept.
    write_text(file, R"({"https://app.halvane.test/path":{"camera":true},"null":{"camera":true},)"
                     R"("https://APP.halvane.test":{"camera":true},)"
                     R"("https://ok.halvane.test":{"camera":"yes","geolocation":true,"microphone":false}})");
    // The first three keys carry a path, are no address, or have capitals in the host. In the last
    // site, "yes" is no boolean and geolocation is no kept kind, leaving the microphone's refusal.
    EXPECT_EQ(read_site_answers(file), (site_answers{{"https://ok.halvane.test", {{microphone, false}}}}));
}

// A rename that fails leaves the answers that were kept before.
struct failing_rename final : files::posix_file_system {
    int rename(const char*, const char*) const override {
        // The expected error text is built from this code, so errno has to be set before returning
        // -1.
        errno = EACCES;
        return -1;
    }
};

TEST(site_answers_file, a_failed_write_keeps_the_former_answers) {
    testing::temp_folder folder;
    const auto file = folder.path() / site_answers_file_name;
    const site_answers before{{"https://app.halvane.test", {{notifications, true}}}};
    ASSERT_TRUE(write_site_answers(files::system_file_system(), file, before));
    // Writes an empty set, so a replacement that went through after all would show as lost answers
    // below.
    const auto failed = write_site_answers(failing_rename{}, file, {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), files::os_error_text(EACCES));
    EXPECT_EQ(read_site_answers(file), before);
}

}  // namespace
}  // namespace halvane::app

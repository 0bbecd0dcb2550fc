// The printing setting's file: what is written is read back after a
// restart, whole and private, and a file that cannot be read counts as no
// choice (the system's default printer, and the dialog for every print).
#include "app/print_settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "files/replace_file.hpp"
#include "temp_folder.hpp"

namespace halvane::app {
namespace {

using halvane::testing::temp_folder;

const shell::print_choice labels{"[Print Settings]\nprinter=labels\n", true};

TEST(print_settings, are_read_back_as_written_into_a_private_file) {
    temp_folder home;
    const auto folder = home.path() / "data";
    ASSERT_TRUE(write_print_choice(files::system_file_system(), folder, labels));
    EXPECT_EQ(read_print_choice(folder), labels);
    struct stat info {};
    ASSERT_EQ(::stat((folder / print_settings_file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Changed again, the new choice replaces the old.
    const shell::print_choice asking{labels.setup, false};
    ASSERT_TRUE(write_print_choice(files::system_file_system(), folder, asking));
    EXPECT_EQ(read_print_choice(folder), asking);
}

struct broken_case {
    const char* name;
    const char* text;
};
void PrintTo(const broken_case& c, std::ostream* out) { *out << c.name; }

class broken_print_settings : public ::testing::TestWithParam<broken_case> {};

TEST_P(broken_print_settings, count_as_no_choice) {
    temp_folder home;
    halvane::testing::write_file(home.path() / print_settings_file, GetParam().text);
    EXPECT_EQ(read_print_choice(home.path()), shell::print_choice{});
}

INSTANTIATE_TEST_SUITE_P(
    files, broken_print_settings,
    ::testing::Values(broken_case{"empty", ""}, broken_case{"cut_short", R"({"print_without_asking":true,"prin)"},
                      broken_case{"not_an_object", R"(["labels",true])"},
                      broken_case{"without_the_printer", R"({"print_without_asking":true})"},
                      broken_case{"asking_as_text", R"({"print_without_asking":"yes","printer":""})"},
                      broken_case{"printer_as_a_number", R"({"print_without_asking":true,"printer":7})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(print_settings, with_no_file_are_no_choice) {
    temp_folder home;
    EXPECT_EQ(read_print_choice(home.path()), shell::print_choice{});
}

// A disk that fails as the new file takes the old one's place.
class failing_rename : public files::posix_file_system {
public:
    int rename(const char*, const char*) const override {
        errno = EIO;
        return -1;
    }
};

TEST(print_settings, keep_the_old_choice_when_the_new_one_cannot_be_written) {
    temp_folder home;
    ASSERT_TRUE(write_print_choice(files::system_file_system(), home.path(), labels));
    const auto failed = write_print_choice(failing_rename{}, home.path(), shell::print_choice{});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), files::os_error_text(EIO));
    EXPECT_EQ(read_print_choice(home.path()), labels);
}

}  // namespace
}  // namespace halvane::app

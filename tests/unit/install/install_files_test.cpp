/*
 * Exercises the system implementation of install_files on a real temporary folder: whole-file
 * replacement, whole-file reading and folder creation. Besides the returned result, the tests look
 * at what is left on disk, since a failed replacement must neither harm what was there nor leave
 * extra files.
 */
#include "install/install_files.hpp"

#include "temp_folder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::install {
namespace {

using halvane::testing::names_in;
using halvane::testing::read_file;
using halvane::testing::temp_folder;
using halvane::testing::write_file;
using names = std::vector<std::string>;

class install_files_test : public ::testing::Test {
protected:
    temp_folder m_folder{"halvane-install"};
    install_files& m_files = system_install_files();
};

TEST_F(install_files_test, replace_writes_exactly_the_text_and_leaves_no_temporary_file) {
    const auto file = m_folder.path() / "install.json";
    // The old text is longer than the new one, so overwriting in place without truncation would
    // leave a tail and fail the comparison.
    write_file(file, "an older and longer content");

    ASSERT_TRUE(m_files.replace_whole(file, "{\"a\":1}"));

    EXPECT_EQ(read_file(file), "{\"a\":1}");
    EXPECT_EQ(names_in(m_folder.path()), names{"install.json"});
}

TEST_F(install_files_test, replace_in_a_missing_folder_fails_and_creates_nothing) {
    const auto folder = m_folder.path() / "missing";

    EXPECT_FALSE(m_files.replace_whole(folder / "install.json", "{}"));

    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(install_files_test, replace_over_a_folder_fails_and_cleans_up) {
    const auto file = m_folder.path() / "install.json";
    std::filesystem::create_directory(file);
    // The target is a folder with something in it, so a file can't take its place. Its content
    // must survive, and the listing below shows that no temporary file stays beside it.
    write_file(file / "inside", "kept");

    EXPECT_FALSE(m_files.replace_whole(file, "{}"));

    EXPECT_EQ(read_file(file / "inside"), "kept");
    EXPECT_EQ(names_in(m_folder.path()), names{"install.json"});
}

TEST_F(install_files_test, read_returns_every_byte) {
    const auto file = m_folder.path() / "data";
    // The explicit length of 4 is needed because the string would otherwise end at the zero byte.
    // Zero and 0xff must both come back unchanged.
    const std::string content("a\0b\xff", 4);
    write_file(file, content);

    EXPECT_EQ(m_files.read_whole(file), content);
}

TEST_F(install_files_test, read_of_a_missing_file_or_a_folder_gives_nothing) {
    EXPECT_EQ(m_files.read_whole(m_folder.path() / "missing"), std::nullopt);
    EXPECT_EQ(m_files.read_whole(m_folder.path()), std::nullopt);
}

TEST_F(install_files_test, create_folders_makes_parents_and_ignores_failures) {
    const auto nested = m_folder.path() / "a" / "b" / "c";
    m_files.create_folders(nested);
    EXPECT_TRUE(std::filesystem::is_directory(nested));

    const auto blocker = m_folder.path() / "plain-file";
    write_file(blocker, "");
    // A folder can't be made below a regular file. The call gives no result to check, so the test
    // only requires that it returns normally and that nothing appears there.
    m_files.create_folders(blocker / "below");
    EXPECT_FALSE(std::filesystem::exists(blocker / "below"));
}

}  // namespace
}  // namespace halvane::install

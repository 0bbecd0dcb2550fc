/*
 * Checks the permission bits that replace_file and ensure_private_folder leave on disk. The
 * fixture sets a known umask before each test, because the expected modes of newly made folders
 * depend on it, and mode_of reads the result back through stat.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "files/replace_file.hpp"
#include "temp_folder.hpp"

namespace halvane::files {
namespace {

// Returns 0 when stat fails, so a missing path fails the comparison with an expected mode. The
// mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

class private_files : public ::testing::Test {
protected:
    // The umask belongs to the whole process, so the old value is kept and put back in TearDown,
    // even after a test has changed it again.
    void SetUp() override { m_umask = ::umask(022); }
    void TearDown() override { ::umask(m_umask); }
    halvane::testing::temp_folder m_made{"halvane-files"};
    const std::filesystem::path m_dir = m_made.path();
    mode_t m_umask = 0;
};

TEST_F(private_files, the_writer_gives_exactly_the_mode_asked_for) {
    const auto file = m_dir / "queue.json";
    // Whatever the target and a temporary file left from before had.
    std::ofstream(file) << "[]";
    std::ofstream(temporary_path_for(file)) << "half";
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    std::filesystem::permissions(temporary_path_for(file), std::filesystem::perms(0666));
    ASSERT_TRUE(replace_file(system_file_system(), file, "[1]", private_file_mode));
    EXPECT_EQ(mode_of(file), 0600u);

    // A program file keeps the bits that the umask would take away.
    ::umask(077);
    const auto program = m_dir / "halvane";
    ASSERT_TRUE(replace_file(system_file_system(), program, "#!", 0755));
    // Under umask 077 a plain create with 0755 would end up as 0700.
    EXPECT_EQ(mode_of(program), 0755u);
}

TEST_F(private_files, folders_are_made_private_and_tightened) {
    const auto fresh = m_dir / "data" / "app";
    ASSERT_TRUE(ensure_private_folder(fresh));
    EXPECT_EQ(mode_of(fresh), 0700u);
    // Parents follow the umask: 0777 without 022 is 0755.
    EXPECT_EQ(mode_of(fresh.parent_path()), 0755u) << "the parents keep the usual modes";

    const auto open = m_dir / "open";
    std::filesystem::create_directory(open);
    std::filesystem::permissions(open, std::filesystem::perms(0775));
    ASSERT_TRUE(ensure_private_folder(open));
    EXPECT_EQ(mode_of(open), 0700u);

    // Narrower than private is left as the user made it.
    const auto narrow = m_dir / "narrow";
    std::filesystem::create_directory(narrow);
    std::filesystem::permissions(narrow, std::filesystem::perms(0500));
    ASSERT_TRUE(ensure_private_folder(narrow));
    EXPECT_EQ(mode_of(narrow), 0500u);

    // A path taken by a regular file is reported as an error with the system's ENOTDIR text.
    const auto file = m_dir / "a-file";
    std::ofstream(file) << "x";
    EXPECT_EQ(ensure_private_folder(file), std::unexpected(os_error_text(ENOTDIR)));
}

}  // namespace
}  // namespace halvane::files

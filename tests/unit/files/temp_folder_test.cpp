// The tests' temporary folder goes away in a destructor, often while the
// engine's processes are still ending and removing their own files in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "temp_folder.hpp"

namespace halvane::testing {
namespace {

TEST(temp_folder_test, files_that_vanish_while_it_is_removed_do_not_end_the_program) {
    // With a walk that threw when an entry vanished under it, this ended the
    // program in the first rounds.
    for (int round = 0; round < 20; ++round) {
        std::filesystem::path made;
        std::thread remover;
        {
            temp_folder folder{"halvane-vanishing"};
            made = folder.path();
            for (int dir = 0; dir < 40; ++dir) {
                const auto sub = made / ("d" + std::to_string(dir));
                std::filesystem::create_directory(sub);
                for (int file = 0; file < 20; ++file) write_file(sub / ("f" + std::to_string(file)), "x");
            }
            remover = std::thread([made] {
                for (int dir = 39; dir >= 0; --dir) {
                    std::error_code ignored;
                    std::filesystem::remove_all(made / ("d" + std::to_string(dir)), ignored);
                }
            });
        }
        remover.join();
        EXPECT_FALSE(std::filesystem::exists(made)) << made;
    }
}

TEST(temp_folder_test, folders_without_permissions_are_removed_too) {
    std::filesystem::path made;
    {
        temp_folder folder;
        made = folder.path();
        const auto locked = made / "locked";
        std::filesystem::create_directories(locked / "inner");
        write_file(locked / "inner" / "file", "x");
        std::filesystem::permissions(locked / "inner", std::filesystem::perms::none);
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    EXPECT_FALSE(std::filesystem::exists(made)) << made;
}

}  // namespace
}  // namespace halvane::testing

/*
 * Finds the running executable's path and swaps this process for a program file through execv,
 * which keeps the process ID.
 */
#include "update/restart.hpp"

#include <unistd.h>

#include <cerrno>

#include "files/replace_file.hpp"

namespace halvane::update {

std::expected<std::filesystem::path, std::string> running_program_file() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(error.message());
    return path;
}

std::string replace_process(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
    // execv takes the end of the list from this null pointer, and the strings pointed to must stay
    // alive until the call.
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return files::os_error_text(errno);
}

}  // namespace halvane::update

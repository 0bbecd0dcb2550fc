// Starting the program again from its file once an update is in place.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace halvane::update {

// The running program's file, read at start-up. After an update is renamed
// over it, /proc/self/exe names the deleted old file, so this is kept.
std::expected<std::filesystem::path, std::string> running_program_file();

// Replaces this process with the program at `program`, given `arguments`
// (the first being the program's name as it was started). Returns only on
// failure, with the system's text.
std::string replace_process(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace halvane::update

// The install information that the start page sends to the service: the
// installation's identifier from install.json, whether this call made it, and
// what this build is.
#pragma once

#include "install/install_files.hpp"

#include <filesystem>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace halvane::install {

inline constexpr std::string_view install_file_name = "install.json";

// Reads the identifier from install.json in the application data folder, or
// makes and stores a new one when the file is missing or holds no valid
// identifier. Failing to store it is not an error: the call still answers,
// and the next call makes yet another identifier. Returns an object with
// install_id, first_launch, platform, version and os.
nlohmann::json desktop_install_info(const std::filesystem::path& app_data_dir);

// The same over the given files, for tests.
nlohmann::json desktop_install_info(const std::filesystem::path& app_data_dir, install_files& files);

}  // namespace halvane::install

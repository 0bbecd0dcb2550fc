// The user's answers to the program's permission questions, kept in the
// data folder: read once at start and written whole each time they change.
//   {"https://app.halvane.example":{"camera":true,"notifications":false}}
// A file that cannot be read or parsed counts as no answers at all, and
// entries it cannot make sense of are left out.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "app/site_permissions.hpp"
#include "files/file_system.hpp"

namespace halvane::app {

inline constexpr const char* site_answers_file_name = "site-permissions.json";

site_answers read_site_answers(const std::filesystem::path& file);
// Replaces the file (0600); a failure leaves the former one and gives the
// system's text.
std::expected<void, std::string> write_site_answers(const files::file_system& files,
                                                    const std::filesystem::path& file, const site_answers& answers);

}  // namespace halvane::app

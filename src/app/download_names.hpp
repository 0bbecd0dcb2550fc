// Where a download lands: always in the user's download folder, under a name
// that never overwrites a file already there.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace halvane::app {

inline constexpr std::string_view fallback_download_name = "download";

// The file name for a download: the last component of the proposed path, or
// else the last segment of the address's path (percent escapes kept as they
// are), or else "download". A candidate that is empty, "." or "..", or not
// valid UTF-8 (proposed path only) is passed over. A leading dot becomes "_"
// (see without_leading_dot).
std::string download_file_name(std::string_view proposed_path, std::string_view download_url);

// The name with a leading dot turned into "_", as browsers do: a download is
// never a hidden file, such as a shell's start-up file that the next terminal
// would run.
std::string without_leading_dot(std::string_view name);

// "report.pdf" and 2 give "report (2).pdf": the number goes before the text
// after the last dot, unless that dot is the first character. A stem that is
// not valid UTF-8 becomes "download"; an extension that is not is dropped.
std::string numbered_name(std::string_view name, unsigned long number);

// The name, or its numbered name when `number` is not 0, in at most `limit`
// bytes: the stem is shortened at a UTF-8 character boundary so that stem,
// " (n)" and extension fit, and an extension too long to leave room for the
// stem is dropped with the rest of the name shortened.
std::string fitted_name(std::string_view name, unsigned long number, std::size_t limit);

// Reserves a free path in `folder` for `name` by creating an empty file there
// that no one else can create at the same moment: the name itself, else the
// numbered names from 1 upwards (a leading dot of `name` made "_" first), each shortened to what the folder's file
// system takes. The result allows overwriting only that
// placeholder, and its `on_finished` removes the placeholder again when the
// download fails. When a name cannot be created for a reason other than being
// taken (a missing or read-only folder), that path is returned unreserved and
// must not overwrite anything. Names are shortened to what the folder's file
// system takes, less `partial_suffix_bytes` (see shell::download_request).
shell::download_destination reserve_download_path(const std::filesystem::path& folder, std::string_view name,
                                                  std::size_t partial_suffix_bytes = 0);

// The download handler's choice. Without a download folder it keeps the web
// view's proposed destination (nullopt).
std::optional<shell::download_destination> choose_download_destination(
    const std::expected<std::filesystem::path, std::string>& download_folder, const shell::download_request& request);

}  // namespace halvane::app

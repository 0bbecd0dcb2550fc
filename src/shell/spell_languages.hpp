// Which dictionaries the page's text fields are spell-checked with: the
// languages of the system's locale, each taken as it is when there is a
// dictionary for it, else as any dictionary of the same language (en_GB
// falls back to en_AU or en_US), and en_US when the locale names none that
// has one (the C locale, say).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace halvane::shell {

// `locale_names` as GLib lists them, most wanted first ("en_GB.UTF-8",
// "en_GB", "en", "C"); `dictionaries` the names of the dictionaries there
// are ("en_US", "nb_NO"). Gives the dictionaries' names, each once.
std::vector<std::string> spell_checking_languages(std::span<const std::string> locale_names,
                                                  std::span<const std::string> dictionaries);

// The hunspell dictionaries in a folder: the names of its .dic files that
// have their .aff beside them, in name order.
std::vector<std::string> dictionaries_in(const std::filesystem::path& folder);

// Where Debian's hunspell dictionaries are, as the spell checker reads them.
inline constexpr const char* system_dictionaries = "/usr/share/hunspell";

}  // namespace halvane::shell

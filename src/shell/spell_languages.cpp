/*
 * Matches the locale's names against the dictionaries there are, and finds those dictionaries on
 * disk. Each locale name loses its encoding and modifier, then is looked up exactly, then by
 * language alone. The choice by language takes the first match in the order given, so it counts on
 * the sorted list that dictionaries_in returns.
 */
#include "shell/spell_languages.hpp"

#include <algorithm>

namespace halvane::shell {

namespace {

// "en_GB.UTF-8@euro" gives "en_GB".
std::string bare(std::string name) {
    if (const auto cut = name.find_first_of(".@"); cut != std::string::npos) name.resize(cut);
    return name;
}

// With no underscore, find gives npos and substr keeps the whole name, so "en" is its own
// language.
std::string language_of(const std::string& name) { return name.substr(0, name.find('_')); }

}  // namespace

std::vector<std::string> spell_checking_languages(std::span<const std::string> locale_names,
                                                  std::span<const std::string> dictionaries) {
    std::vector<std::string> chosen;
    const auto add = [&](const std::string& dictionary) {
        if (std::ranges::find(chosen, dictionary) == chosen.end()) chosen.push_back(dictionary);
    };
    const auto have = [&](const std::string& name) { return std::ranges::find(dictionaries, name) != dictionaries.end(); };
    for (const auto& given : locale_names) {
        const std::string name = bare(given);
        if (name.empty() || name == "C" || name == "POSIX") continue;
        // An exact match is taken even when its language is already chosen: en_US then en_GB gives
        // both if both have dictionaries.
        if (have(name)) {
            add(name);
            continue;
        }
        // Only a whole language ("en") or a region without its dictionary
        // ("en_GB"): the first dictionary of the language, by name.
        const std::string language = language_of(name);
        // "en" after "en_US": the language has its dictionary already.
        if (std::ranges::any_of(chosen, [&](const std::string& c) { return language_of(c) == language; })) continue;
        const auto same = std::ranges::find_if(dictionaries, [&](const std::string& dictionary) {
            return language_of(dictionary) == language;
        });
        if (same != dictionaries.end()) add(*same);
    }
    if (chosen.empty() && have("en_US")) chosen.push_back("en_US");
    return chosen;
}

std::vector<std::string> dictionaries_in(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto& path = entry.path();
        if (path.extension() != ".dic") continue;
        auto affixes = path;
        affixes.replace_extension(".aff");
        if (std::filesystem::exists(affixes, error)) found.push_back(path.stem().string());
    }
    // Directory order is unspecified; sorting makes the fallback repeatable, with en_AU before
    // en_US.
    std::ranges::sort(found);
    return found;
}

}  // namespace halvane::shell

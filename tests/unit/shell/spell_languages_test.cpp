/*
 * Checks which spell checking languages follow from a locale's names and the dictionaries at hand,
 * and how dictionaries are found in a folder. The first test gives spell_checking_languages a
 * fixed list of dictionaries and compares the whole result, order included. The second puts small
 * files in a temporary folder and reads it with dictionaries_in.
 */
#include "shell/spell_languages.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_folder.hpp"

namespace halvane::shell {
namespace {

TEST(spell_languages, the_locales_languages_with_a_fallback_to_the_same_language_then_en_us) {
    const std::vector<std::string> dictionaries{"de_DE", "en_AU", "en_US", "nb_NO", "pt_BR"};
    struct row {
        const char* name;
        std::vector<std::string> locale;
        std::vector<std::string> expected;
    };
    // en_GB has no dictionary, so en_AU stands in, listed before en_US. French is dropped, while
    // pt_PT still finds pt_BR, so the en_US fallback is not needed.
    const row rows[] = {
        {"a region with its dictionary", {"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US"}},
        {"a region without one: another of the language", {"en_GB.UTF-8", "en_GB", "en", "C"}, {"en_AU"}},
        {"a modifier", {"de_DE@euro", "de", "C"}, {"de_DE"}},
        {"two languages, in the locale's order", {"nb_NO.UTF-8", "nb_NO", "nb", "en_US", "C"}, {"nb_NO", "en_US"}},
        {"a language with no dictionary is left out", {"fr_FR.UTF-8", "fr", "pt_PT", "C"}, {"pt_BR"}},
        {"the C locale", {"C"}, {"en_US"}},
        {"nothing known", {"sw_KE", "sw", "C"}, {"en_US"}},
        {"nothing given", {}, {"en_US"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(spell_checking_languages(r.locale, dictionaries), r.expected);
    }
    // With no dictionary at all there is nothing to check with.
    EXPECT_TRUE(spell_checking_languages(std::vector<std::string>{"C"}, {}).empty());
}

TEST(spell_languages, a_dictionary_is_a_dic_file_with_its_aff) {
    testing::temp_folder folder("spell");
    // Only en_US has both files: nb_NO lacks its .aff and de_DE its .dic.
    for (const char* name : {"en_US.dic", "en_US.aff", "nb_NO.dic", "README", "de_DE.aff"})
        std::ofstream(folder.path() / name) << "x";
    EXPECT_EQ(dictionaries_in(folder.path()), std::vector<std::string>{"en_US"});
    EXPECT_TRUE(dictionaries_in(folder.path() / "missing").empty());
}

}  // namespace
}  // namespace halvane::shell

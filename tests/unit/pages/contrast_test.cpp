// The colours of the local pages read well: every pair of a text (or a focus
// ring, a mark) and what is behind it, taken from the custom properties of
// the page's style sheet in the light scheme and in the dark one, has at
// least WCAG's contrast for its kind: 4.5:1 for text, 3:1 for focus rings
// and the chosen tab's bar.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>

#include "page_files.hpp"

namespace {

using halvane::test::pages_source_dir;
using halvane::test::read_file;
using properties = std::map<std::string, std::string>;

std::string without_comments(std::string css) {
    return std::regex_replace(css, std::regex(R"(/\*[\s\S]*?\*/)"), "");
}

// The custom properties set in the first ":root { … }" at or after `from`.
properties root_properties(const std::string& css, std::size_t from) {
    properties out;
    const auto open = css.find(":root {", from);
    if (open == std::string::npos) return out;
    const auto close = css.find('}', open);
    const std::string block = css.substr(open, close - open);
    static const std::regex property(R"((--[a-z0-9-]+)\s*:\s*([^;]+);)");
    for (std::sregex_iterator it(block.begin(), block.end(), property), end; it != end; ++it)
        out[(*it)[1]] = std::regex_replace((*it)[2].str(), std::regex(R"(\s+$)"), "");
    return out;
}

// The page's properties in one scheme: the light ones, with the dark
// scheme's overrides laid over them when `dark`.
properties scheme(const std::string& page, bool dark) {
    const std::string css = without_comments(page.substr(0, page.find("</style>")));
    properties out = root_properties(css, 0);
    if (dark) {
        const auto media = css.find("@media (prefers-color-scheme: dark)");
        EXPECT_NE(media, std::string::npos) << "no dark scheme";
        if (media != std::string::npos)
            for (const auto& [name, value] : root_properties(css, media)) out[name] = value;
    }
    return out;
}

// A property's colour as #rrggbb, following var(--other).
std::string colour(const properties& props, const std::string& name) {
    std::string value = "var(" + name + ")";
    static const std::regex reference(R"(var\((--[a-z0-9-]+)\))");
    std::smatch m;
    for (int depth = 0; depth < 8 && std::regex_match(value, m, reference); ++depth) {
        const auto found = props.find(m[1]);
        if (found == props.end()) return "";
        value = found->second;
    }
    if (std::regex_match(value, std::regex("#[0-9a-fA-F]{3}")))
        value = std::string("#") + value[1] + value[1] + value[2] + value[2] + value[3] + value[3];
    return std::regex_match(value, std::regex("#[0-9a-fA-F]{6}")) ? value : "";
}

double luminance(const std::string& hex) {
    auto channel = [&](int at) {
        const double c = std::stoi(hex.substr(at, 2), nullptr, 16) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

double contrast(const std::string& a, const std::string& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(page_contrast, wcag_formula_gives_the_known_ratios) {
    EXPECT_NEAR(contrast("#000000", "#ffffff"), 21.0, 1e-9);
    EXPECT_NEAR(contrast("#777777", "#ffffff"), 4.48, 0.01);
    EXPECT_NEAR(contrast("#ffffff", "#ffffff"), 1.0, 1e-9);
}

struct pair_case {
    const char* what;
    const char* foreground;
    const char* background;
    double minimum;
};

constexpr double text = 4.5, ring = 3.0;

// What the start page and the stopped page draw on their card.
const std::vector<pair_case> card_page_pairs = {
    {"text on the card", "--text", "--card", text},
    {"muted text, labels and meta lines", "--muted", "--card", text},
    {"a button's text", "--button-text", "--button", text},
    {"the focus ring on the card", "--focus", "--card", ring},
    {"the focus ring on the page", "--focus", "--background", ring},
};

// The offline page draws all of that, and more.
std::vector<pair_case> with_card_pairs(std::vector<pair_case> more) {
    more.insert(more.begin(), card_page_pairs.begin(), card_page_pairs.end());
    return more;
}

const std::vector<pair_case> offline_page_pairs = with_card_pairs({
    {"text on the page", "--text", "--background", text},
    {"tabs, the subtitle and the footer", "--muted", "--background", text},
    {"the search's placeholder", "--placeholder", "--card", text},
    {"a date that comes with the event", "--muted", "--tint", text},
    {"ghost buttons and avatars", "--text", "--tint", text},
    {"the count of entries waiting", "--count-text", "--gold", text},
    {"\u2713 Checked in", "--ok-text", "--card", text},
    {"a problem with the queue", "--warning-text", "--background", text},
    {"the badge offline", "--badge-off-text", "--badge-off", text},
    {"the badge online", "--badge-on-text", "--badge-on", text},
    {"the banner", "--banner-text", "--banner", text},
    {"the message strip", "--toast-text", "--toast", text},
    {"the chosen tab's bar", "--text", "--card", ring},
});

struct page_pairs {
    const char* file;
    const std::vector<pair_case>* pairs;
};

TEST(page_contrast, every_pair_of_every_page_meets_its_minimum_in_both_schemes) {
    for (const auto& [file, pairs] : {page_pairs{"index.html", &card_page_pairs},
                                      page_pairs{"stopped.html", &card_page_pairs},
                                      page_pairs{"offline.html", &offline_page_pairs}}) {
        const std::string page = read_file(pages_source_dir / file);
        ASSERT_FALSE(page.empty()) << file;
        for (const bool dark : {false, true}) {
            const auto props = scheme(page, dark);
            for (const auto& pair : *pairs) {
                SCOPED_TRACE(std::string(file) + (dark ? " dark: " : " light: ") + pair.what);
                const auto fg = colour(props, pair.foreground), bg = colour(props, pair.background);
                ASSERT_FALSE(fg.empty()) << pair.foreground;
                ASSERT_FALSE(bg.empty()) << pair.background;
                EXPECT_GE(contrast(fg, bg), pair.minimum) << fg << " on " << bg;
            }
        }
    }
}

// The pairs are the colours the style sheet draws with: each property the
// table names is used by a rule of the page.
TEST(page_contrast, the_properties_of_the_pairs_are_the_ones_the_rules_use) {
    const std::string page = without_comments(read_file(pages_source_dir / "offline.html"));
    for (const auto& pair : offline_page_pairs)
        for (const char* name : {pair.foreground, pair.background}) {
            SCOPED_TRACE(name);
            EXPECT_NE(page.find(std::string("var(") + name + ")"), std::string::npos);
        }
}

}  // namespace

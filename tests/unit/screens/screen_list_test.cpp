// The screen list: names, identifiers, the primary mark, matching.
#include "screens/screen_list.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace halvane::screens {
namespace {

// The geometry goes in unscaled and the scale factor apart, so a test can tell the two from the
// product: 1440x900 at scale 2 comes out as 2880x1800. With the defaults, scale 1 and not primary,
// the numbers given here reappear unchanged in the identifier.
shell::monitor monitor(std::string name, int x, int y, int width, int height, bool primary = false, int scale = 1) {
    shell::monitor m;
    m.connector = std::move(name);
    m.geometry = {x, y, width, height};
    m.scale_factor = scale;
    m.primary = primary;
    return m;
}

std::vector<std::string> ids(const std::vector<screen>& screens) {
    std::vector<std::string> out;
    for (const auto& s : screens) out.push_back(s.id);
    return out;
}

// An identifier is built as name|x,y|widthxheight, so a screen that moves or changes size gets a
// new one. A monitor without a usable name is named after its place in the list counted from 1,
// not after how many nameless ones came before it. The white-space row also holds a name of
// multi-byte characters, so a check for ASCII blanks alone would fail it.
TEST(screen_list, names_and_identifiers) {
    struct row {
        const char* what;
        std::vector<shell::monitor> monitors;
        std::vector<std::string> expected_ids;
    };
    const row rows[] = {
        {"a named monitor still uses up its number",
         {monitor("", 0, 0, 1920, 1080), monitor("Desk", 1920, 0, 1280, 1024), monitor("", 3200, 0, 800, 600)},
         {"Screen 1|0,0|1920x1080", "Desk|1920,0|1280x1024", "Screen 3|3200,0|800x600"}},
        {"spaces around a name are kept", {monitor(" Desk ", 0, 0, 100, 100)}, {" Desk |0,0|100x100"}},
        {"a name of white space only counts as none",
         {monitor("   ", 0, 0, 10, 10), monitor("\xC2\xA0\xE3\x80\x80", 10, 0, 10, 10)},
         {"Screen 1|0,0|10x10", "Screen 2|10,0|10x10"}},
        {"negative coordinates",
         {monitor("DP-1", 0, 0, 2560, 1440), monitor("", -1920, 0, 1920, 1080)},
         {"DP-1|0,0|2560x1440", "Screen 2|-1920,0|1920x1080"}},
        {"positions and sizes in physical pixels",
         {monitor("eDP-1", 0, 0, 1440, 900, false, 2)},
         {"eDP-1|0,0|2880x1800"}},
        {"no monitors", {}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(ids(screens_of(r.monitors)), r.expected_ids);
    }
    // The fields are checked apart from the identifier: a position has to stay signed, as a
    // monitor left of the origin has a negative x, while the width is unsigned.
    const auto second = screens_of({monitor("", 0, 0, 1, 1), monitor("", -1920, 0, 1920, 1080)})[1];
    EXPECT_EQ(second.name, "Screen 2");
    EXPECT_EQ(second.x, -1920);
    EXPECT_EQ(second.width, 1920u);
}

TEST(screen_list, primary_is_the_primary_monitors_position) {
    EXPECT_EQ(screens_of({monitor("A", 0, 0, 10, 10), monitor("B", 10, 0, 10, 10)})[0].primary, false)
        << "no primary monitor, no primary screen";
    // Mirrored screens at the primary's position are both primary; the
    // primary's name and size play no part.
    const auto mirrored = screens_of(
        {monitor("A", 0, 0, 1920, 1080, true), monitor("B", 0, 0, 1280, 720), monitor("C", 1920, 0, 1920, 1080)});
    // B carries no primary mark and has another size, yet counts because it sits at 0,0 like A. C
    // has A's size but sits at 1920,0, so it does not.
    EXPECT_TRUE(mirrored[0].primary);
    EXPECT_TRUE(mirrored[1].primary);
    EXPECT_FALSE(mirrored[2].primary);
}

// The second monitor's name is spelled exactly like the first one's identifier, so identifiers
// have to be tried over the whole list before any name is. The two Desk entries are equal in
// everything, and the earlier one is expected.
TEST(screen_list, finding_a_screen) {
    const auto screens =
        screens_of({monitor("HDMI-1", 0, 0, 1920, 1080), monitor("HDMI-1|0,0|1920x1080", 1920, 0, 10, 10),
                    monitor("Desk", 2000, 0, 800, 600), monitor("Desk", 2000, 0, 800, 600)});
    struct row {
        const char* what;
        std::string id, name;
        // Compared by address: the result points into the list that was passed in, so that list
        // must outlive it.
        const screen* expected;
    };
    const row rows[] = {
        {"by identifier", "Desk|2000,0|800x600", "", &screens[2]},
        {"by name when the identifier is gone", "Desk|0,0|1x1", "Desk", &screens[2]},
        {"an identifier wins over another screen's equal name", "HDMI-1|0,0|1920x1080", "HDMI-1|0,0|1920x1080",
         &screens[0]},
        {"no partial or folded matches", "hdmi-1|0,0|1920x1080", "hdmi-1", nullptr},
        {"an empty name matches nothing", "gone", "", nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(find_screen(screens, r.id, r.name), r.expected);
    }
}

// The whole text is compared, so a renamed, added or reordered key fails here.
TEST(screen_list, json_has_sorted_keys_and_no_infinite_scale) {
    auto s = screens_of({monitor("", -1920, 0, 1920, 1080, true)})[0];
    EXPECT_EQ(screen_json(s).dump(),
              R"({"height":1080,"id":"Screen 1|-1920,0|1920x1080","name":"Screen 1","primary":true,"scale":1.0,)"
              R"("width":1920,"x":-1920,"y":0})");
    // The value itself must be null: nlohmann/json keeps a non-finite double as a number and
    // writes null only when dumping it.
    s.scale = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(screen_json(s)["scale"].is_null());
    s.scale = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(screen_json(s)["scale"].is_null());
}

}  // namespace
}  // namespace halvane::screens

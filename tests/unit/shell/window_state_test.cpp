// Window geometry kept across runs: the file's round trip, unreadable files,
// and which saved positions may be restored.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/window_state.hpp"
#include "temp_folder.hpp"

namespace halvane::shell {
namespace {

class window_state_test : public ::testing::Test {
protected:
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before a store loads it.
    void write(const std::string& text) { std::ofstream(m_dir / "window-state.json") << text; }
    halvane::testing::temp_folder m_made{"halvane-window-state"};
    // Initialised from m_made, so it must stay declared after it.
    const std::filesystem::path m_dir = m_made.path();
};

// A second store does the reading, so the values can only have come from the file. Between them
// the two records hold each flag both ways, a negative coordinate and a missing position, so a
// field that is dropped and falls back to its default shows up.
TEST_F(window_state_test, states_survive_a_save_and_a_new_load) {
    window_state_store store(m_dir / "window-state.json");
    window_state main{1000, 700, point{-200, 40}, true, false, true, false};
    window_state popup{640, 480, std::nullopt, false, true, false, true};
    store.put("main", main);
    store.put("popup-0", popup);
    ASSERT_EQ(store.save(), std::nullopt);

    window_state_store again(m_dir / "window-state.json");
    again.load();
    EXPECT_EQ(again.find("main"), main);
    EXPECT_EQ(again.find("popup-0"), popup);
    EXPECT_EQ(again.find("output-stage"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "window-state.json.tmp"));
}

TEST_F(window_state_test, unreadable_files_and_records_mean_no_saved_state) {
    // The first two rows spoil the whole file, the others only the record: a size must be there,
    // be a number and not be zero. In each case load() returns normally and the label is simply
    // not found.
    const std::pair<const char*, const char*> rows[] = {
        {"not json", "{main"},
        {"not an object", "[1,2]"},
        {"no size", R"({"main":{"x":1,"y":2}})"},
        {"zero size", R"({"main":{"width":0,"height":600}})"},
        {"size as text", R"({"main":{"width":"800","height":600}})"},
    };
    for (const auto& [name, text] : rows) {
        write(text);
        window_state_store store(m_dir / "window-state.json");
        store.load();
        EXPECT_EQ(store.find("main"), std::nullopt) << name;
    }
}

TEST_F(window_state_test, a_failed_save_reports_the_system_text_and_keeps_the_old_file) {
    write(R"({"main":{"width":900,"height":600}})");
    // A folder in the place of the temporary file makes the write fail.
    std::filesystem::create_directory(m_dir / "window-state.json.tmp");
    // Nothing is loaded first, so the store holds only the new 1200x800 record and the old 900x600
    // text can survive only if the file itself is left alone.
    window_state_store store(m_dir / "window-state.json");
    window_state size;
    size.width = 1200;
    size.height = 800;
    store.put("main", size);
    auto failure = store.save();
    ASSERT_TRUE(failure.has_value());
    // Opening a folder for writing fails with EISDIR, and that system message has to come through
    // unchanged.
    EXPECT_EQ(*failure, std::error_code(EISDIR, std::system_category()).message());
    std::ifstream in(m_dir / "window-state.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, R"({"main":{"width":900,"height":600}})");
}

// Left and top edges belong to a monitor, right and bottom ones do not. The second covers x from
// 1920 to 3199 and y from 0 to 1023, so 3200 and 1024 are just outside. With no monitors no
// position qualifies.
TEST(window_position, is_restored_only_on_an_attached_monitor) {
    const std::vector<monitor> monitors = {
        {"DP-1", "", "", {0, 0, 1920, 1080}},
        {"HDMI-1", "", "", {1920, 0, 1280, 1024}},
    };
    struct row {
        const char* name;
        point where;
        bool restored;
    };
    const row rows[] = {
        {"top-left corner of the first", {0, 0}, true}, {"inside the second", {2000, 500}, true},
        {"right of every monitor", {3200, 10}, false},  {"below the second's bottom", {2000, 1024}, false},
        {"left of the first", {-1, 10}, false},
    };
    for (const auto& r : rows) EXPECT_EQ(position_on_monitors(r.where, monitors), r.restored) << r.name;
    EXPECT_FALSE(position_on_monitors({0, 0}, {}));
}

// Only both coordinates being zero counts as no position. A single zero, as in 0,300, is a real
// request, and negative values pass through without being clamped.
TEST(popup_position, is_taken_as_the_page_asked_but_for_the_corner_that_means_none) {
    struct row {
        const char* name;
        point asked;
        std::optional<point> placed;
    };
    const row rows[] = {
        {"right of and below the corner", {140, 110}, point{140, 110}},
        {"left of the primary screen", {-300, 200}, point{-300, 200}},
        {"above the primary screen", {40, -200}, point{40, -200}},
        {"left of and above it", {-1, -1}, point{-1, -1}},
        {"on the left edge", {0, 300}, point{0, 300}},
        {"no position", {0, 0}, std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(requested_popup_position(r.asked), r.placed) << r.name;
}

}  // namespace
}  // namespace halvane::shell

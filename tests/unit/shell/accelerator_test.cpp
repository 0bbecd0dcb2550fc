// Menu shortcuts written the portable way become GTK accelerators.
#include <gtest/gtest.h>

#include <string>

namespace halvane::shell::detail {
// Declared by hand instead of through a header, so the name, namespace and parameter must match
// the definition or the test will not link.
std::string gtk_accelerator(const std::string& portable);
}

namespace {

// A plus sign both separates and can be the key, hence the "++" row; letters turn lower case.
TEST(gtk_accelerator, translates_the_portable_syntax) {
    const std::pair<const char*, const char*> rows[] = {
        {"CmdOrCtrl+R", "<Control>r"},
        {"CmdOrCtrl+[", "<Control>bracketleft"},
        {"CmdOrCtrl+]", "<Control>bracketright"},
        {"CmdOrCtrl+Shift+H", "<Control><Shift>h"},
        {"CmdOrCtrl+Plus", "<Control>plus"},
        {"CmdOrCtrl++", "<Control>plus"},
        {"F11", "F11"},
        {"", ""},
    };
    for (const auto& [portable, gtk] : rows)
        EXPECT_EQ(halvane::shell::detail::gtk_accelerator(portable), gtk) << portable;
}

}  // namespace

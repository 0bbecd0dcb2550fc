// Whether a build installs updates, as its configuration decides: only with a
// key of its maker's. The settings are configured for real, in a project of
// their own that holds nothing else.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.hpp"
#include "test_paths.hpp"

namespace halvane::update {
namespace {

constexpr const char* maker_key = "bWFrZXIncyBvd24ga2V5";

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class self_update_setting_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(m_folder / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\n"
                                                      "project(halvane VERSION 1.3.0 LANGUAGES NONE)\n"
                                                      "include("
                                                   << halvane::testing::paths::source_dir << "/cmake/settings.cmake)\n";
        // A cache as a folder configured before the default followed the key holds it.
        std::ofstream(m_folder / "former.cmake")
            << "set(HALVANE_SELF_UPDATE ON CACHE BOOL \"Check for, download and install signed updates\")\n";
    }

    // Configures the build folder `build` with the arguments; the decision
    // compiled into the program, or nothing when the configuration stopped.
    std::optional<bool> configure(const std::string& build, const std::vector<std::string>& arguments) {
        std::string command = std::string(halvane::testing::paths::cmake_command) + " -S " + shell_quoted(m_folder.string()) + " -B " +
                              shell_quoted((m_folder / build).string());
        for (const auto& argument : arguments) command += " " + shell_quoted(argument);
        command += " >" + shell_quoted((m_folder / "log.txt").string()) + " 2>&1";
        const int status = std::system(command.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        const std::string header = slurp(m_folder / build / "generated" / "config.hpp");
        if (header.find("self_update = true;") != std::string::npos) return true;
        if (header.find("self_update = false;") != std::string::npos) return false;
        ADD_FAILURE() << "no self_update in the generated settings";
        return std::nullopt;
    }
    // What the last configuration said, its line wrapping folded into spaces.
    std::string said() const {
        std::string folded;
        for (char c : slurp(m_folder / "log.txt")) {
            const bool space = c == ' ' || c == '\n';
            if (!space || (!folded.empty() && folded.back() != ' ')) folded += space ? ' ' : c;
        }
        return folded;
    }

    halvane::testing::temp_folder m_made{"halvane-settings"};
    const std::filesystem::path m_folder = m_made.path();
};

TEST_F(self_update_setting_test, a_build_installs_updates_only_with_a_key_of_its_makers) {
    const std::string key = std::string("-DHALVANE_UPDATE_PUBKEY=") + maker_key;
    struct row {
        const char* name;
        std::vector<std::string> arguments;
        bool installs;
    };
    const row rows[] = {
        {"no key, nothing asked", {}, false},
        {"the maker's key", {key}, true},
        {"the maker's key, self-update turned off as for a package", {key, "-DHALVANE_SELF_UPDATE=OFF"}, false},
        {"no key, self-update turned off", {"-DHALVANE_SELF_UPDATE=OFF"}, false},
        {"the maker's key, self-update asked for", {key, "-DHALVANE_SELF_UPDATE=ON"}, true},
        {"a folder configured when self-update was on by default", {"-C", (m_folder / "former.cmake").string()}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove_all(m_folder / "build");
        EXPECT_EQ(configure("build", r.arguments), r.installs) << said();
    }
    // The default is not kept from one configuration to the next: a key given
    // later to the same folder turns self-update on.
    std::filesystem::remove_all(m_folder / "build");
    ASSERT_EQ(configure("build", {}), false) << said();
    EXPECT_EQ(configure("build", {key}), true) << said();
}

TEST_F(self_update_setting_test, asking_for_self_update_with_the_placeholder_key_stops_the_configuration) {
    for (const auto& build : {"fresh", "former"}) {
        SCOPED_TRACE(build);
        std::vector<std::string> arguments = {"-DHALVANE_SELF_UPDATE=ON"};
        if (std::string(build) == "former") {
            ASSERT_EQ(configure(build, {"-C", (m_folder / "former.cmake").string()}), false) << said();
        }
        EXPECT_EQ(configure(build, arguments), std::nullopt);
        EXPECT_NE(said().find("HALVANE_SELF_UPDATE=ON needs the key that signs your releases: set "
                              "HALVANE_UPDATE_PUBKEY to the Base64 of its minisign public key file (base64 -w0 "
                              "halvane.pub)."),
                  std::string::npos)
            << said();
    }
}

}  // namespace
}  // namespace halvane::update

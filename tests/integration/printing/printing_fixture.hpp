// The program with the tests' own print server, and a way to see the
// windows it shows on the X server (GTK's print dialog among them).
#pragma once

#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/print_settings.hpp"
#include "nav_fixture.hpp"
#include "files/file_system.hpp"
#include "print_server.hpp"

namespace halvane::testing {

class printing_fixture : public nav_fixture {
protected:
    void SetUp() override {
        m_printers.emplace();
        nav_fixture::SetUp();
    }
    void TearDown() override {
        nav_fixture::TearDown();
        m_printers.reset();
    }

    // Starts the program with this printing setting in its data folder.
    void start_with(const shell::print_choice& choice) {
        ASSERT_NO_FATAL_FAILURE(start_host());
        const auto folder = host().app_data_dir();
        ASSERT_TRUE(folder);
        ASSERT_TRUE(app::write_print_choice(files::system_file_system(), *folder, choice));
        ASSERT_NO_FATAL_FAILURE(start_signed_out());
    }

    // The X ids of the program's windows on screen (GTK's dialogs among them), with this title or any.
    static std::vector<std::string> shown_windows(const std::string& title = "") {
        std::istringstream lines(command_output("timeout 10 xdotool search --all --onlyvisible --pid " +
                                                std::to_string(::getpid()) + " --name '^" +
                                                (title.empty() ? std::string(".*") : title) + "$' 2>/dev/null"));
        std::vector<std::string> ids;
        for (std::string id; std::getline(lines, id);) ids.push_back(id);
        return ids;
    }
    // The titles of the program's windows on screen other than the main window ("Halvane").
    static std::vector<std::string> other_windows() {
        std::vector<std::string> titles;
        for (const auto& id : shown_windows()) {
            const std::string title = command_output("timeout 10 xdotool getwindowname " + id + " 2>/dev/null");
            if (title != "Halvane") titles.push_back(title);
        }
        return titles;
    }

    std::optional<print_server> m_printers;
};

}  // namespace halvane::testing

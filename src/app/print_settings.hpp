// The printing setting of this computer's user: the printer and paper that
// pages print on and whether the web app's own pages print without asking.
// Kept in "printing.json" in the data folder, written whole (0600) and read
// once at start and again only when the "Printing" dialog changes it; a file
// that cannot be read counts as no choice (the system's default printer,
// and the dialog for every print).
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "files/file_system.hpp"
#include "shell/shell.hpp"

namespace halvane::app {

inline constexpr const char* print_settings_file = "printing.json";

shell::print_choice read_print_choice(const std::filesystem::path& data_folder);
std::expected<void, std::string> write_print_choice(const files::file_system& files,
                                                    const std::filesystem::path& data_folder,
                                                    const shell::print_choice& choice);

// The setting as the program holds it: read from the data folder once and
// handed to the shell, shown in the "Printing" dialog, and written again
// with each change made there. Without a data folder it is never kept.
class printing_setting {
public:
    printing_setting(shell::host& host, std::expected<std::filesystem::path, std::string> data_folder);
    const shell::print_choice& choice() const { return m_choice; }
    void show_dialog();
    void change(shell::print_choice choice);

private:
    shell::host& m_host;
    std::expected<std::filesystem::path, std::string> m_data_folder;
    shell::print_choice m_choice;
};

}  // namespace halvane::app

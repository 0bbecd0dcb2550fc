#include "app/print_settings.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "files/replace_file.hpp"

namespace halvane::app {

namespace {

// A file far larger than any printer's settings is not ours.
constexpr std::size_t largest_file = 64 * 1024;

}  // namespace

shell::print_choice read_print_choice(const std::filesystem::path& data_folder) {
    const auto text =
        files::read_file_within(files::system_file_system(), data_folder / print_settings_file, largest_file);
    if (!text) return {};
    const auto object = nlohmann::json::parse(*text, nullptr, false);
    if (!object.is_object()) return {};
    const auto setup = object.find("printer");
    const auto without_asking = object.find("print_without_asking");
    if (setup == object.end() || !setup->is_string() || without_asking == object.end() ||
        !without_asking->is_boolean())
        return {};
    return {setup->get<std::string>(), without_asking->get<bool>()};
}

std::expected<void, std::string> write_print_choice(const files::file_system& files,
                                                    const std::filesystem::path& data_folder,
                                                    const shell::print_choice& choice) {
    if (auto made = files::ensure_private_folder(data_folder); !made) return made;
    const nlohmann::json object{{"printer", choice.setup}, {"print_without_asking", choice.without_asking}};
    return files::replace_file(files, data_folder / print_settings_file, object.dump(), files::private_file_mode);
}

printing_setting::printing_setting(shell::host& host, std::expected<std::filesystem::path, std::string> data_folder)
    : m_host(host), m_data_folder(std::move(data_folder)) {
    if (m_data_folder) m_choice = read_print_choice(*m_data_folder);
    m_host.set_print_choice(m_choice);
}

void printing_setting::show_dialog() {
    // The dialog may outlive the services; the setting lives as long as the
    // menu listener that holds it, which the host keeps.
    m_host.printing_dialog(m_choice, [this](shell::print_choice chosen) { change(std::move(chosen)); });
}

void printing_setting::change(shell::print_choice choice) {
    m_choice = std::move(choice);
    m_host.set_print_choice(m_choice);
    const auto written = m_data_folder ? write_print_choice(files::system_file_system(), *m_data_folder, m_choice)
                                       : std::expected<void, std::string>(std::unexpected(m_data_folder.error()));
    if (!written) std::fprintf(stderr, "[print] cannot keep the printing setting: %s\n", written.error().c_str());
}

}  // namespace halvane::app

#include "app/print_settings.hpp"

#include <nlohmann/json.hpp>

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

}  // namespace halvane::app

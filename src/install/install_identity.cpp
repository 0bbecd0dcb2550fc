#include "install/install_identity.hpp"

#include "config.hpp"
#include "program_version.hpp"
#include "install/install_id.hpp"
#include "json/bounded_json.hpp"

#include <optional>
#include <string>

namespace halvane::install {

namespace {

// The identifier stored in the file's text, when the text is a JSON object
// whose install_id member is a valid identifier. Anything else in the text is
// of no interest here.
std::optional<std::string> stored_install_id(const std::string& text) {
    const auto document = bounded_json::parse_bounded(text);
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    const auto member = document->find("install_id");
    if (member == document->end() || !member->is_string()) {
        return std::nullopt;
    }
    auto id = member->get<std::string>();
    if (!is_valid_install_id(id)) {
        return std::nullopt;
    }
    return id;
}

}  // namespace

nlohmann::json desktop_install_info(const std::filesystem::path& app_data_dir) {
    return desktop_install_info(app_data_dir, system_install_files());
}

nlohmann::json desktop_install_info(const std::filesystem::path& app_data_dir, install_files& files) {
    const auto file = app_data_dir / install_file_name;

    std::optional<std::string> id;
    if (const auto text = files.read_whole(file)) {
        id = stored_install_id(*text);
    }

    // A stored identifier is never rewritten, so the file keeps whatever else
    // it holds. A new one replaces the whole file; a failure to store it only
    // means the next call cannot find it either.
    const bool first_launch = !id.has_value();
    if (first_launch) {
        id = make_install_id();
        files.create_folders(app_data_dir);
        files.replace_whole(file, nlohmann::json{{"install_id", *id}}.dump());
    }

    // The platform and operating system are those this build targets, not the
    // machine it happens to run on.
    return nlohmann::json{
        {"install_id", *id},
        {"first_launch", first_launch},
        {"platform", config::platform_name},
        {"version", config::version},
        {"os", std::string(config::os_name) + " " + std::string(config::arch_name)},
    };
}

}  // namespace halvane::install

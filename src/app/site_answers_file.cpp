#include "app/site_answers_file.hpp"

#include "files/replace_file.hpp"
#include "json/bounded_json.hpp"

namespace halvane::app {

site_answers read_site_answers(const std::filesystem::path& file) {
    site_answers answers;
    const auto bytes = files::read_file_bytes(file);
    if (!bytes) return answers;
    const auto json = bounded_json::parse_bounded(*bytes);
    if (!json || !json->is_object()) return answers;
    for (const auto& [origin, kinds] : json->items()) {
        // Only origins the program itself would have written.
        const auto parsed = parse_url(origin);
        if (!parsed || origin_of(*parsed) != origin || !kinds.is_object()) continue;
        for (const auto& [name, answer] : kinds.items()) {
            const auto kind = site_permission_named(name);
            if (kind && answer.is_boolean()) answers[origin][*kind] = answer.get<bool>();
        }
    }
    std::erase_if(answers, [](const auto& site) { return site.second.empty(); });
    return answers;
}

std::expected<void, std::string> write_site_answers(const files::file_system& files,
                                                    const std::filesystem::path& file, const site_answers& answers) {
    auto json = nlohmann::json::object();
    for (const auto& [origin, kinds] : answers) {
        if (kinds.empty()) continue;
        auto& site = json[origin];
        for (const auto& [kind, answer] : kinds) site[std::string(site_permission_name(kind))] = answer;
    }
    return files::replace_file(files, file, json.dump(), files::private_file_mode);
}

}  // namespace halvane::app

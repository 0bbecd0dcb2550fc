/*
 * Turns each offline_file into a path in one folder and moves JSON between disk and memory. Every
 * read goes through read_bytes, which applies the file's read_bound, before any parsing; every
 * write ends in write_text, which replaces the whole file. Nothing is cached between calls, so a
 * read, change and write-back stays consistent only while the caller holds the offline lock
 * throughout.
 */
#include "offline/store.hpp"

#include <system_error>
#include <utility>

#include "files/replace_file.hpp"
#include "offline/json_file.hpp"

namespace halvane::offline {

std::expected<std::filesystem::path, std::string> open_offline_folder(const std::filesystem::path& app_data_dir) {
    std::filesystem::path folder = app_data_dir / "offline";
    // The congregation's names and the pass are nobody else's business on a
    // shared computer; the data folder above is made private as well.
    if (auto made = files::ensure_private_folder(app_data_dir); !made) return std::unexpected(made.error());
    if (auto made = files::ensure_private_folder(folder); !made) return std::unexpected(made.error());
    return folder;
}

// The file system is kept by reference, so it must outlive the store.
offline_store::offline_store(std::filesystem::path folder, const files::file_system& files)
    : m_folder(std::move(folder)), m_files(files) {}

std::optional<nlohmann::json> offline_store::read(const offline_file& file) const {
    const file_text bytes = read_bytes(file);
    if (!bytes) return std::nullopt;
    return parse_json_document(*bytes);
}

file_text offline_store::read_bytes(const offline_file& file) const {
    // Spare room after the text lets the quick reader parse it where it lies.
    return files::read_file_within(m_files, m_folder / file.name, file.read_bound, read_padding);
}

std::optional<nlohmann::json::array_t> queue_elements(const file_text& text) {
    if (!text) return std::nullopt;
    std::optional<nlohmann::json> queue = parse_json_document(*text);
    if (!queue || !queue->is_array()) return std::nullopt;
    // The array is moved out of the local document, which spares copying a queue that may be
    // large.
    return std::move(queue->get_ref<nlohmann::json::array_t&>());
}

nlohmann::json::array_t offline_store::read_queue() const {
    // A failed read also ends up as an empty array here; a caller that must tell it from an empty
    // queue passes read_bytes to queue_elements itself.
    return queue_elements(read_bytes(queue_file)).value_or(nlohmann::json::array_t{});
}

std::size_t offline_store::count_queue() const {
    const file_text bytes = read_bytes(queue_file);
    if (!bytes) return 0;
    const std::optional<document_outline> outline = outline_json_text(*bytes);
    return outline ? outline->array_elements : 0;
}

std::expected<void, std::string> offline_store::write(const offline_file& file, const nlohmann::json& value) const {
    return write_text(file, serialise_json(value));
}

// The write_bound is not checked here, so callers measure the text first.
std::expected<void, std::string> offline_store::write_text(const offline_file& file, std::string_view text) const {
    return files::replace_file(m_files, m_folder / file.name, text, files::private_file_mode);
}

void offline_store::remove(const offline_file& file) const { files::delete_file(m_files, m_folder / file.name); }

}  // namespace halvane::offline

// The offline folder and its four files. Every operation here runs inside an
// offline command, which holds the offline lock for it.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "files/file_system.hpp"
#include "files/replace_file.hpp"

namespace halvane::offline {

// One of the offline files: its name, the longest compact JSON that a save
// or an add puts into it (each command refuses more with its own sentence),
// and the longest file that is read. A longer file counts as unreadable, like
// a damaged one, and is never held in memory whole.
struct offline_file {
    std::string_view name;
    std::size_t write_bound;
    std::size_t read_bound;
};

// A pass is a few hundred bytes, but a copy of it goes into every queued
// entry, so its bound decides how many entries fit into the queue's.
inline constexpr offline_file pass_file{"pass.json", 64u << 10, 64u << 10};
// 20 000 people take about 2 MiB.
inline constexpr offline_file snapshot_file{"snapshot.json", 64u << 20, 64u << 20};
// An earlier version copied passes of any size into every entry and could
// leave a queue far past the 64 MiB that an add may make it. Such a queue is
// still read up to 256 MiB, so that the web app can send it and remove its
// entries while adds are refused. Past that it counts as unreadable: its
// text and its parsed entries, several times its size, would take
// gigabytes of memory.
inline constexpr offline_file queue_file{"queue.json", 64u << 20, 256u << 20};
// Far more than {"latest":…} ever takes; nothing else is written into it.
inline constexpr offline_file clock_file{"clock.json", 4u << 10, 4u << 10};

// The content of an offline file, or why there is none.
using file_text = std::expected<std::string, files::read_failure>;

// The "offline" subfolder of the application data folder, created with any
// missing parents; or the operating system's text when that is impossible.
std::expected<std::filesystem::path, std::string> open_offline_folder(const std::filesystem::path& app_data_dir);

// The elements of a queue file's text: nothing when there is none, when it
// cannot be read, or when it holds anything but an array.
std::optional<nlohmann::json::array_t> queue_elements(const file_text& text);

class offline_store {
public:
    offline_store(std::filesystem::path folder, const files::file_system& files);

    const std::filesystem::path& folder() const { return m_folder; }

    // The file's JSON document, or nothing when it is absent or unreadable.
    std::optional<nlohmann::json> read(const offline_file& file) const;

    // The file's bytes, or why it cannot be read.
    file_text read_bytes(const offline_file& file) const;

    // The elements of the array in queue.json; empty when the file holds
    // anything but an array.
    nlohmann::json::array_t read_queue() const;

    // The number of elements read_queue would give, found without building them.
    std::size_t count_queue() const;

    // Replaces the file with the compact document; the operating system's
    // text on failure, with the former file left as it was.
    std::expected<void, std::string> write(const offline_file& file, const nlohmann::json& value) const;

    // The same with the document already serialised.
    std::expected<void, std::string> write_text(const offline_file& file, std::string_view text) const;

    // Deletes the file if it is there; failures are ignored.
    void remove(const offline_file& file) const;

private:
    std::filesystem::path m_folder;
    const files::file_system& m_files;
};

}  // namespace halvane::offline

// The seven commands with which pages use the offline files. Each takes its
// decoded arguments and the application data folder; the offline files live in
// its "offline" subfolder, created on demand. All seven share one lock, so they
// may be called from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "offline/reply.hpp"

namespace halvane::offline {

// The offline status: has_pass, usable, queue_count, reason and, with a pass,
// business_id, expires_at and snapshot_at.
reply offline_status(const std::filesystem::path& app_data_dir);

// Saves a complete pass and the snapshot beside it; resolves with the status.
reply offline_save_pass(const std::filesystem::path& app_data_dir, const nlohmann::json& pass,
                        const nlohmann::json& snapshot);

// Deletes the pass and the snapshot (not the queue); resolves with the status.
reply offline_clear_pass(const std::filesystem::path& app_data_dir);

// The stored snapshot, or null.
reply offline_snapshot(const std::filesystem::path& app_data_dir);

// The queued entries, oldest first.
reply offline_queue(const std::filesystem::path& app_data_dir);

// Queues one check-in or visitor; resolves with {"queued": n}.
reply offline_add(const std::filesystem::path& app_data_dir, const nlohmann::json& entry);

// Removes the entries with these ids; resolves with {"queue_count": n}.
reply offline_remove(const std::filesystem::path& app_data_dir, const std::vector<std::string>& ids);

}  // namespace halvane::offline

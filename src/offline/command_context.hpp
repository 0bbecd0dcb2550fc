// The offline commands with their surroundings made explicit: the lock, the
// file system and the clock. The program uses the defaults; tests pass their
// own lock, a file system that fails on purpose, or a fixed time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/file_system.hpp"
#include "offline/offline_lock.hpp"
#include "offline/reply.hpp"

namespace halvane::offline {

struct command_context {
    offline_lock& lock;
    const files::file_system& files;
    // The system time in whole seconds since 1970; read once per command.
    std::function<std::int64_t()> clock;
};

// The process-wide lock, the real file system and the system clock.
command_context default_context();

// Whole seconds since 1970 by the wall clock; 0 when it is set before 1970.
std::int64_t system_time();

reply offline_status(const command_context& context, const std::filesystem::path& app_data_dir);
reply offline_save_pass(const command_context& context, const std::filesystem::path& app_data_dir,
                        const nlohmann::json& pass, const nlohmann::json& snapshot);
reply offline_clear_pass(const command_context& context, const std::filesystem::path& app_data_dir);
reply offline_snapshot(const command_context& context, const std::filesystem::path& app_data_dir);
reply offline_queue(const command_context& context, const std::filesystem::path& app_data_dir);
reply offline_add(const command_context& context, const std::filesystem::path& app_data_dir,
                  const nlohmann::json& entry);
reply offline_remove(const command_context& context, const std::filesystem::path& app_data_dir,
                     const std::vector<std::string>& ids);

}  // namespace halvane::offline

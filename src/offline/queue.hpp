// The check-in queue: entries recorded offline, kept in queue.json until the
// hosted web app sends them and removes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "offline/reply.hpp"
#include "offline/store.hpp"

namespace halvane::offline {

inline constexpr std::string_view no_id_text = "The entry has no id.";
inline constexpr std::string_view unknown_kind_text = "Unknown kind of entry.";
inline constexpr std::string_view queue_full_text =
    "Too many entries are waiting. Connect to the internet to send them.";

inline constexpr std::size_t queue_limit = 5000;
inline constexpr std::size_t max_id_bytes = 64;

// Appends the entry, stamped with the effective time and a copy of the pass,
// while the pass is usable; an id already queued is accepted again without a
// second copy. Resolves with {"queued": entries now stored}.
reply add_entry(const offline_store& store, std::int64_t now, const nlohmann::json& entry);

// The stored entries, oldest first.
nlohmann::json list_entries(const offline_store& store);

// Removes every entry whose id is one of `ids` and rewrites the queue, even
// when nothing matched. Resolves with {"queue_count": entries left}.
reply remove_entries(const offline_store& store, const std::vector<std::string>& ids);

}  // namespace halvane::offline

// Realistic offline data for the benchmarks: a pass, a snapshot of a large
// congregation and queued check-ins, as the hosted web app and the offline
// page make them.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace halvane::offline::bench {

// About 300 bytes, with a signature as long as a real one.
nlohmann::json realistic_pass();

// `people` persons with the fields the offline page reads, plus events,
// service types and branches.
nlohmann::json realistic_snapshot(std::size_t people);

// The entry the offline page sends for one check-in.
nlohmann::json realistic_checkin(std::size_t number);

// The queue.json array holding `count` stored entries of realistic_checkin,
// each with its copy of the pass, as offline_add stores them.
nlohmann::json realistic_queue(std::size_t count);

}  // namespace halvane::offline::bench

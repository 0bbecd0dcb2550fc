// The pass status, the clock guard and the completeness check of a pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "offline/store.hpp"

namespace halvane::offline {

inline constexpr std::string_view no_pass_reason =
    "Offline check-in is set up when Halvane is opened online on this computer.";
inline constexpr std::string_view clock_turned_back_reason =
    "This computer's clock has been turned back. Set the right date and time.";
inline constexpr std::string_view pass_run_out_reason =
    "Offline check-in has run out. Connect to the internet and open Halvane to renew it.";

// How far the system clock may lag behind the latest time seen before the
// guard reports it as turned back.
inline constexpr std::int64_t clock_tolerance_seconds = 3600;

// Runs the clock guard at system time `now`: nothing when the clock has been
// turned back, otherwise the effective time (the later of `now` and the latest
// time seen), after moving clock.json forward to `now` where that is later. A
// failed write of clock.json is ignored.
std::optional<std::int64_t> run_clock_guard(const offline_store& store, std::int64_t now);

// The time at which the pass stops being usable; 0 when it has no readable
// `expires_at`.
std::int64_t pass_expiry(const nlohmann::json& pass);

// A pass can be saved when `sig` and `business_id` are strings and
// `expires_at` is a readable date-time text.
bool pass_is_complete(const nlohmann::json& pass);

// Whether offline check-in may be used at `now`, with what was read on the way.
struct pass_verdict {
    std::optional<nlohmann::json> pass;          // pass.json, when it holds a document
    std::optional<std::int64_t> effective_time;  // set when the clock guard ran and passed
    std::optional<std::string_view> reason;      // nothing when usable
};

// Reads the pass, runs the clock guard when there is one and judges the expiry
// against the effective time. A clock turned back wins over a pass run out.
pass_verdict judge_pass(const offline_store& store, std::int64_t now);

// The offline status object: `has_pass`, `usable`, `queue_count`, `reason`,
// and with a pass `business_id`, `expires_at` and, with a snapshot,
// `snapshot_at`.
nlohmann::json compute_status(const offline_store& store, std::int64_t now);

}  // namespace halvane::offline

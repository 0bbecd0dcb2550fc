#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace halvane::offline {

// What every offline command gives back: one JSON value, or one sentence for
// display saying why it failed.
using reply = std::expected<nlohmann::json, std::string>;

}  // namespace halvane::offline

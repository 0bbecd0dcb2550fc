// Decoding a command's arguments: the object that a page sent, and the
// members that each command reads from it. Each returns the value or the
// sentence that rejects the call; keys other than the one asked for are not
// looked at. The registry's decoders are built from these.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvane::app {

inline constexpr std::string_view arguments_not_object_text = "The command's arguments must be an object.";
inline constexpr std::string_view arguments_too_deep_text = "The command's arguments are nested too deeply.";

// The arguments of a call, from the JSON text that the page sent: an object,
// with null or nothing counting as no arguments. Runs only once the call is
// admitted, so a page that may call nothing never has its arguments parsed.
std::expected<nlohmann::json, std::string> decode_arguments(std::string_view text);

// An argument of any JSON type, null included; only a missing key fails.
std::expected<nlohmann::json, std::string> any_argument(const nlohmann::json& args, std::string_view key);
// A string.
std::expected<std::string, std::string> string_argument(const nlohmann::json& args, std::string_view key);
// An array whose elements are all strings.
std::expected<std::vector<std::string>, std::string> string_list_argument(const nlohmann::json& args,
                                                                          std::string_view key);

}  // namespace halvane::app

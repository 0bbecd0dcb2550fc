/*
 * Turns the text of a call into a JSON object and then picks typed arguments out of it by key.
 * decode_arguments runs first; the typed readers all go through any_argument, so a missing key
 * gives the same sentence whatever type was wanted, and a wrong type gives its own.
 */
#include "app/argument_decoders.hpp"

#include "json/bounded_json.hpp"
#include "shell/shell.hpp"

namespace halvane::app {

namespace {

using json = nlohmann::json;

std::string missing_text(std::string_view key) { return "Missing argument `" + std::string(key) + "`."; }

}  // namespace

std::expected<json, std::string> decode_arguments(std::string_view text) {
    // The nesting is checked here, once, to give its own sentence.
    if (!halvane::bounded_json::nesting_within(text)) return std::unexpected(std::string(arguments_too_deep_text));
    // With exceptions off, a syntax error yields a discarded value, which the next line turns into
    // the malformed-call sentence.
    auto args = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded()) return std::unexpected(std::string(shell::malformed_call_text));
    if (args.is_null()) return json::object();
    if (!args.is_object()) return std::unexpected(std::string(arguments_not_object_text));
    return args;
}

std::expected<json, std::string> any_argument(const json& args, std::string_view key) {
    // Tests for an object before searching, so a non-object counts as lacking the key. A key that
    // is present with null is found and returned as null.
    const auto found = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || found == args.end()) return std::unexpected(missing_text(key));
    return *found;
}

std::expected<std::string, std::string> string_argument(const json& args, std::string_view key) {
    auto value = any_argument(args, key);
    if (!value) return std::unexpected(value.error());
    if (!value->is_string()) return std::unexpected("The argument `" + std::string(key) + "` must be a string.");
    return value->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> string_list_argument(const json& args, std::string_view key) {
    auto value = any_argument(args, key);
    if (!value) return std::unexpected(value.error());
    // Shared by both checks below: a non-array and an array such as ["a", 1] fail alike, with no
    // partial list. An empty array succeeds with an empty list.
    const std::string wrong = "The argument `" + std::string(key) + "` must be an array of strings.";
    if (!value->is_array()) return std::unexpected(wrong);
    std::vector<std::string> items;
    items.reserve(value->size());
    for (const auto& item : *value) {
        if (!item.is_string()) return std::unexpected(wrong);
        items.push_back(item.get<std::string>());
    }
    return items;
}

}  // namespace halvane::app

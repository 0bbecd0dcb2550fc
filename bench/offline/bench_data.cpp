/*
 * Builds the JSON fixtures from fixed strings and a running index, with no randomness or clock, so
 * equal arguments give equal bytes on each run. The builders lean on each other: a queue wraps
 * numbered check-ins with a pass, and a check-in names a person and an event by the id scheme the
 * snapshot uses. Changing an id format, a name table or an index formula in one builder therefore
 * means changing it in the other.
 */
#include "bench_data.hpp"

#include <array>

#include "offline/timestamp.hpp"

namespace halvane::offline::bench {
namespace {

using json = nlohmann::json;

constexpr std::array first_names = {"Anna",  "Johannes", "Maria", "Peter",    "Ingrid", "Samuel",
                                    "Grace", "David",    "Ruth",  "Emmanuel", "Sofia",  "Tomas"};
constexpr std::array last_names = {"Berg",     "Okafor",  "Lindqvist", "Mensah",   "Haugen", "Moreau",
                                   "Nakamura", "Adeyemi", "Fischer",   "Kowalski", "Silva"};

std::string padded(std::size_t number, std::size_t width) {
    std::string digits = std::to_string(number);
    // The comparison comes before the subtraction because both sizes are unsigned and would wrap.
    // Longer numbers keep all their digits: 37 at width 4 gives "0037", 12345 stays "12345".
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

}  // namespace

json realistic_pass() {
    return json{
        {"business_id", "biz_7f3c2a91e4b84d0c"},
        {"branch_ids", {"br_01", "br_02"}},
        {"expires_at", "2031-01-01T00:00:00Z"},
        {"issued_at", "2029-12-18T09:12:44Z"},
        {"issued_to", "usr_4b1f09d2c7"},
        {"scope", "checkin"},
        {"sig", "MEUCIQDx7n3yJ9pZt0Hq2s8kVbW5cR1fLmN4oP6aYgE3uK8jTwIgV2hXq9Lr5sD1bN7cM0pK4zF8yA6wE3tR2uJ9vG5iQ0o="},
        {"version", 3},
    };
}

json realistic_snapshot(std::size_t people) {
    json persons = json::array();
    for (std::size_t i = 0; i < people; ++i) {
        // The surname moves on once every seven people while the first name moves each time, so
        // person 100 is Ingrid (100 % 12 = 4) Mensah (14 % 11 = 3).
        persons.push_back({{"id", "per_" + padded(i, 8)},
                           {"first_name", first_names[i % first_names.size()]},
                           {"last_name", last_names[(i / 7) % last_names.size()]},
                           {"member_uid", "M" + padded(i, 6)},
                           {"phone_last4", padded(i * 37 % 10000, 4)}});
    }
    json events = json::array();
    for (std::size_t i = 0; i < 60; ++i) {
        // Event 4 comes out as a Sunday Service on 2030-01-05 at br_01, the very event that
        // realistic_checkin names.
        events.push_back({{"id", "evt_" + padded(i, 6)},
                          {"name", i % 3 == 0 ? "Youth Night" : "Sunday Service"},
                          {"date", write_timestamp(1893456000 + static_cast<std::int64_t>(i) * 86400).substr(0, 10)},
                          {"time", "10:30"},
                          {"branch_id", i % 2 == 0 ? "br_01" : "br_02"}});
    }
    return json{{"branches", {{{"id", "br_01"}, {"name", "Central"}}, {{"id", "br_02"}, {"name", "North"}}}},
                {"event_types", {"Sunday Service", "Youth Night", "Prayer Meeting"}},
                {"events", std::move(events)},
                {"generated_at", "2029-12-31T18:00:00Z"},
                {"people", std::move(persons)}};
}

json realistic_checkin(std::size_t number) {
    // The modulo keeps member ids within a snapshot of 20000 people, while the entry id uses the
    // full number and stays distinct.
    return json{{"id", "0b6f2c1e-8d4a-4f3b-9c2e-" + padded(number, 12)},
                {"type", "checkin"},
                {"member_id", "per_" + padded(number % 20000, 8)},
                {"event",
                 {{"event_id", "evt_000004"},
                  {"event_name", "Sunday Service"},
                  {"event_type", "Sunday Service"},
                  {"event_date", "2030-01-05"},
                  {"branch_id", "br_01"}}},
                {"label", std::string(first_names[number % first_names.size()]) + " " +
                              last_names[(number / 7) % last_names.size()]}};
}

json realistic_queue(std::size_t count) {
    json queue = json::array();
    for (std::size_t i = 0; i < count; ++i) {
        json entry = realistic_checkin(i);
        entry["check_in"] = true;
        entry["created_at"] = "2030-01-05T10:31:07Z";
        entry["pass"] = realistic_pass();
        entry["visitor"] = nullptr;
        queue.push_back(std::move(entry));
    }
    return queue;
}

}  // namespace halvane::offline::bench

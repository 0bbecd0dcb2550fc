#include "offline/status.hpp"

#include <limits>

#include "offline/json_file.hpp"
#include "offline/timestamp.hpp"

namespace halvane::offline {
namespace {

using json = nlohmann::json;

// The latest time seen, from clock.json; 0 unless it holds an integer within
// the signed 64-bit range.
std::int64_t read_latest(const offline_store& store) {
    const std::optional<json> clock = store.read(clock_file);
    if (!clock || !clock->is_object()) return 0;
    const auto found = clock->find("latest");
    if (found == clock->end()) return 0;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return value <= largest ? static_cast<std::int64_t>(value) : 0;
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return 0;
}

// The snapshot's `generated_at` when snapshot.json holds a JSON document
// (null when the document has none); nothing when it holds no document.
// A snapshot runs to megabytes and only this one field is wanted, so it is
// walked rather than built, unless the field is itself an object or array.
std::optional<json> read_snapshot_time(const offline_store& store) {
    const file_text bytes = store.read_bytes(snapshot_file);
    if (!bytes) return std::nullopt;
    const std::optional<document_outline> outline = outline_json_text(*bytes, "generated_at");
    if (!outline) return std::nullopt;
    if (outline->wanted_is_structured) return field_or_null(*parse_json_document(*bytes), "generated_at");
    return outline->wanted_scalar.value_or(nullptr);
}

}  // namespace

std::optional<std::int64_t> run_clock_guard(const offline_store& store, std::int64_t now) {
    const std::int64_t latest = read_latest(store);
    // Compared in a wider type: `now` + 3600 must not wrap for any stored value.
    __extension__ typedef __int128 wide_int;
    if (static_cast<wide_int>(now) + clock_tolerance_seconds < latest) return std::nullopt;
    if (now > latest) {
        // The guard only protects against a clock turned back; losing one
        // advance of it because the disk is full is harmless.
        (void)store.write(clock_file, json{{"latest", now}});
        return now;
    }
    return latest;
}

std::int64_t pass_expiry(const json& pass) {
    const json expires_at = field_or_null(pass, "expires_at");
    if (!expires_at.is_string()) return 0;
    return read_timestamp(expires_at.get_ref<const std::string&>()).value_or(0);
}

bool pass_is_complete(const json& pass) {
    if (!pass.is_object()) return false;
    const auto sig = pass.find("sig");
    const auto business_id = pass.find("business_id");
    const auto expires_at = pass.find("expires_at");
    return sig != pass.end() && sig->is_string() && business_id != pass.end() && business_id->is_string() &&
           expires_at != pass.end() && expires_at->is_string() &&
           read_timestamp(expires_at->get_ref<const std::string&>()).has_value();
}

pass_verdict judge_pass(const offline_store& store, std::int64_t now) {
    pass_verdict verdict;
    verdict.pass = store.read(pass_file);
    if (!verdict.pass) {
        verdict.reason = no_pass_reason;
        return verdict;
    }
    const std::int64_t expiry = pass_expiry(*verdict.pass);
    verdict.effective_time = run_clock_guard(store, now);
    if (!verdict.effective_time) {
        verdict.reason = clock_turned_back_reason;
    } else if (*verdict.effective_time >= expiry) {
        verdict.reason = pass_run_out_reason;
    }
    return verdict;
}

json compute_status(const offline_store& store, std::int64_t now) {
    const pass_verdict verdict = judge_pass(store, now);
    json status = {
        {"has_pass", verdict.pass.has_value()},
        {"queue_count", store.count_queue()},
        {"reason", verdict.reason ? json(*verdict.reason) : json(nullptr)},
        {"usable", !verdict.reason},
    };
    if (!verdict.pass) return status;
    status["business_id"] = field_or_null(*verdict.pass, "business_id");
    status["expires_at"] = field_or_null(*verdict.pass, "expires_at");
    if (std::optional<json> snapshot_at = read_snapshot_time(store)) {
        status["snapshot_at"] = std::move(*snapshot_at);
    }
    return status;
}

}  // namespace halvane::offline

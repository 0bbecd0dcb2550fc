#include "offline/queue.hpp"

#include <unordered_set>

#include "offline/canonical_json.hpp"
#include "offline/json_file.hpp"
#include "offline/status.hpp"
#include "offline/timestamp.hpp"

namespace halvane::offline {
namespace {

using json = nlohmann::json;

// The id of a stored entry; entries written by other hands may lack one.
const json& stored_id(const json& stored) {
    static const json none = nullptr;
    if (!stored.is_object()) return none;
    const auto found = stored.find("id");
    return found == stored.end() ? none : *found;
}

bool is_valid_id(const json& id) {
    if (!id.is_string()) return false;
    const std::size_t bytes = id.get_ref<const std::string&>().size();
    return bytes >= 1 && bytes <= max_id_bytes;
}

bool is_known_kind(const json& type) { return type.is_string() && (type == "checkin" || type == "visitor"); }

// Every add copies the pass into its entry; a queue without a bound would
// grow, each add slower, until the disk or offline check-in gave out.
bool fits_the_queue(std::size_t bytes) { return bytes <= queue_file.write_bound; }

std::unexpected<std::string> queue_full() { return std::unexpected(std::string(queue_full_text)); }

// The entries that a rewrite of the queue starts from: those of a readable
// queue, none for a missing or damaged one, and nothing at all for a queue
// past the bound that cannot be read. Only an earlier version, or damage,
// leaves such a file, and it may hold entries not yet sent: writing over it
// would lose them.
std::optional<json::array_t> rewritable_entries(const file_text& text) {
    if (std::optional<json::array_t> entries = queue_elements(text)) return entries;
    const bool past_the_bound = text ? !fits_the_queue(text->size()) : text.error() == files::read_failure::too_large;
    if (past_the_bound) return std::nullopt;
    return json::array_t{};
}

reply write_queue(const offline_store& store, std::string_view text, std::size_t queued) {
    if (auto written = store.write_text(queue_file, text); !written) return std::unexpected(std::move(written.error()));
    return json{{"queued", queued}};
}

}  // namespace

reply add_entry(const offline_store& store, std::int64_t now, const json& entry) {
    // The verdict reads the pass and runs the clock guard once; the copy of
    // the pass and the time of adding both come from it, so the command sees
    // one pass and one effective time throughout.
    pass_verdict verdict = judge_pass(store, now);
    if (verdict.reason) return std::unexpected(std::string(*verdict.reason));

    const json id = field_or_null(entry, "id");
    if (!is_valid_id(id)) return std::unexpected(std::string(no_id_text));
    const json type = field_or_null(entry, "type");
    if (!is_known_kind(type)) return std::unexpected(std::string(unknown_kind_text));

    const auto stored_entry = [&] {
        const json check_in = field_or_null(entry, "check_in");
        return json{
            {"check_in", check_in.is_boolean() ? check_in : json(true)},
            {"created_at", write_timestamp(verdict.effective_time.value_or(now))},
            {"event", field_or_null(entry, "event")},
            {"id", id},
            {"label", field_or_null(entry, "label")},
            {"member_id", field_or_null(entry, "member_id")},
            {"pass", verdict.pass ? std::move(*verdict.pass) : json(nullptr)},
            {"type", type},
            {"visitor", field_or_null(entry, "visitor")},
        };
    };

    const file_text text = store.read_bytes(queue_file);
    // A queue that is exactly what this program writes gets the new entry
    // written in before its closing bracket: the same bytes as parsing it,
    // appending and writing it out again, for a fraction of the work.
    if (const std::optional<canonical_array> proven = text ? prove_canonical_array(*text) : std::nullopt) {
        const std::string wanted = escaped_string_body(id.get_ref<const std::string&>());
        for (const std::string_view stored : proven->string_ids) {
            if (stored == wanted) return json{{"queued", proven->elements}};
        }
        if (proven->elements >= queue_limit) return queue_full();
        const std::string added = serialise_json(stored_entry());
        const std::size_t length = text->size() + (proven->elements > 0 ? 1 : 0) + added.size();
        // Measured before the copy is made: a queue past the bound is
        // refused without holding it twice.
        if (!fits_the_queue(length)) return queue_full();
        std::string updated;
        updated.reserve(length);
        updated.append(*text, 0, text->size() - 1);
        if (proven->elements > 0) updated.push_back(',');
        updated.append(added);
        updated.push_back(']');
        return write_queue(store, updated, proven->elements + 1);
    }

    std::optional<json::array_t> queue = rewritable_entries(text);
    if (!queue) return queue_full();
    // A page that re-sends an entry after a lost reply must not queue it
    // twice, and must hear success even when the queue is full meanwhile.
    for (const json& stored : *queue) {
        if (stored_id(stored) == id) return json{{"queued", queue->size()}};
    }
    if (queue->size() >= queue_limit) return queue_full();

    queue->push_back(stored_entry());
    const std::size_t queued = queue->size();
    const std::string updated = serialise_json(json(std::move(*queue)));
    if (!fits_the_queue(updated.size())) return queue_full();
    return write_queue(store, updated, queued);
}

json list_entries(const offline_store& store) { return json(store.read_queue()); }

reply remove_entries(const offline_store& store, const std::vector<std::string>& ids) {
    std::optional<json::array_t> queue = rewritable_entries(store.read_bytes(queue_file));
    // A queue that must not be written over is left as it is: it lists no
    // entries, and the status counts none.
    if (!queue) return json{{"queue_count", 0}};
    const std::unordered_set<std::string_view> doomed(ids.begin(), ids.end());
    json::array_t kept;
    for (json& stored : *queue) {
        const json& id = stored_id(stored);
        if (id.is_string() && doomed.contains(id.get_ref<const std::string&>())) continue;
        kept.push_back(std::move(stored));
    }
    const std::size_t left = kept.size();
    // Written even when nothing was removed, so that a damaged queue file is
    // replaced by an empty queue. A queue past the bound that an earlier
    // version left is written too, smaller each time, until it is sent.
    if (auto written = store.write(queue_file, json(std::move(kept))); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return json{{"queue_count", left}};
}

}  // namespace halvane::offline

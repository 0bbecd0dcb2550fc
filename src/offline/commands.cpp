/*
 * Runs each offline command as one body under the shared lock, with a store opened on the offline
 * folder. The overloads that take only a folder build the default context and forward to the
 * overloads that take a context, which hand their body to with_store. The bodies hold little
 * logic: status, queue and store code does the work, and saving a pass adds the checks made before
 * its writes. A failure that is returned travels back as a sentence, while an exception poisons
 * the lock for later commands.
 */
#include "offline/commands.hpp"

#include <chrono>

#include "offline/canonical_json.hpp"
#include "offline/command_context.hpp"
#include "offline/queue.hpp"
#include "offline/status.hpp"
#include "offline/store.hpp"

namespace halvane::offline {
namespace {

using json = nlohmann::json;

inline constexpr std::string_view incomplete_pass_text = "That offline pass is not complete.";
inline constexpr std::string_view pass_too_large_text = "The offline pass is too large.";
inline constexpr std::string_view snapshot_too_large_text = "The offline snapshot is too large.";

// The frame every store command shares: take the lock, make sure the offline
// folder exists, then run the body on the store.
template <class Body>
reply with_store(const command_context& context, const std::filesystem::path& app_data_dir, Body&& body) {
    // The mutex is not recursive, so a body must never call another command on the same context.
    // That is why bodies that answer with the status call compute_status rather than
    // offline_status.
    return context.lock.run([&]() -> reply {
        auto folder = open_offline_folder(app_data_dir);
        if (!folder) return std::unexpected(std::move(folder.error()));
        const offline_store store(std::move(*folder), context.files);
        return body(store);
    });
}

}  // namespace

std::int64_t system_time() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 counts as 0. The clock guard then sees a time far behind a stored
    // one such as 1700000000 and reports the clock as turned back.
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

offline_lock& process_offline_lock() {
    static offline_lock lock;
    return lock;
}

command_context default_context() {
    // The clock is passed as a function, not as a reading, so the time is taken when a body asks
    // for it, after any wait for the lock.
    return command_context{process_offline_lock(), files::system_file_system(), &system_time};
}

// Not a pure read: with a pass stored, the clock guard may write a later time to the clock file,
// so this needs the lock too.
reply offline_status(const command_context& context, const std::filesystem::path& app_data_dir) {
    return with_store(context, app_data_dir,
                      [&](const offline_store& store) -> reply { return compute_status(store, context.clock()); });
}

reply offline_save_pass(const command_context& context, const std::filesystem::path& app_data_dir, const json& pass,
                        const json& snapshot) {
    return with_store(context, app_data_dir, [&](const offline_store& store) -> reply {
        const std::int64_t now = context.clock();
        // Completeness concerns form, not expiry: a pass that has already run out is still saved,
        // and the status returned then calls it unusable.
        if (!pass_is_complete(pass)) return std::unexpected(std::string(incomplete_pass_text));
        // Both are measured before either is written, so that a refused save
        // leaves the former pass and snapshot as they were.
        const std::string pass_text = serialise_json(pass);
        if (pass_text.size() > pass_file.write_bound) return std::unexpected(std::string(pass_too_large_text));
        const std::string snapshot_text = serialise_json(snapshot);
        if (snapshot_text.size() > snapshot_file.write_bound) {
            return std::unexpected(std::string(snapshot_too_large_text));
        }
        if (auto written = store.write_text(pass_file, pass_text); !written) {
            return std::unexpected(std::move(written.error()));
        }
        if (auto written = store.write_text(snapshot_file, snapshot_text); !written) {
            return std::unexpected(std::move(written.error()));
        }
        // Saving while online is the moment the clock is most likely right,
        // so the guard records it even though its verdict is not needed here.
        (void)run_clock_guard(store, now);
        // This runs the clock guard again with the same `now`. If 1000 was stored and `now` is
        // 1500, the first run writes 1500 and the second finds nothing later to write.
        return compute_status(store, now);
    });
}

reply offline_clear_pass(const command_context& context, const std::filesystem::path& app_data_dir) {
    return with_store(context, app_data_dir, [&](const offline_store& store) -> reply {
        const std::int64_t now = context.clock();
        store.remove(pass_file);
        store.remove(snapshot_file);
        // The clock file stays, so a pass saved later is still judged against the latest time
        // seen.
        return compute_status(store, now);
    });
}

reply offline_snapshot(const command_context& context, const std::filesystem::path& app_data_dir) {
    return with_store(context, app_data_dir, [&](const offline_store& store) -> reply {
        // Having no readable snapshot is a success with null, not an error.
        return store.read(snapshot_file).value_or(json(nullptr));
    });
}

reply offline_queue(const command_context& context, const std::filesystem::path& app_data_dir) {
    return with_store(context, app_data_dir, [&](const offline_store& store) -> reply { return list_entries(store); });
}

reply offline_add(const command_context& context, const std::filesystem::path& app_data_dir, const json& entry) {
    // The pass is judged before the entry is examined, so without a usable pass even an id already
    // queued gets the refusal.
    return with_store(context, app_data_dir,
                      [&](const offline_store& store) -> reply { return add_entry(store, context.clock(), entry); });
}

reply offline_remove(const command_context& context, const std::filesystem::path& app_data_dir,
                     const std::vector<std::string>& ids) {
    // Neither pass nor clock is consulted, so entries can be removed after the pass has run out.
    // Unknown ids are ignored: removing "a" and "x" from a queue of "a" and "b" leaves a count of
    // 1.
    return with_store(context, app_data_dir,
                      [&](const offline_store& store) -> reply { return remove_entries(store, ids); });
}

reply offline_status(const std::filesystem::path& app_data_dir) {
    // The temporary context lives until the whole call returns, by which time the body has
    // finished with it.
    return offline_status(default_context(), app_data_dir);
}

reply offline_save_pass(const std::filesystem::path& app_data_dir, const json& pass, const json& snapshot) {
    return offline_save_pass(default_context(), app_data_dir, pass, snapshot);
}

reply offline_clear_pass(const std::filesystem::path& app_data_dir) {
    return offline_clear_pass(default_context(), app_data_dir);
}

reply offline_snapshot(const std::filesystem::path& app_data_dir) {
    return offline_snapshot(default_context(), app_data_dir);
}

reply offline_queue(const std::filesystem::path& app_data_dir) {
    return offline_queue(default_context(), app_data_dir);
}

reply offline_add(const std::filesystem::path& app_data_dir, const json& entry) {
    return offline_add(default_context(), app_data_dir, entry);
}

reply offline_remove(const std::filesystem::path& app_data_dir, const std::vector<std::string>& ids) {
    return offline_remove(default_context(), app_data_dir, ids);
}

}  // namespace halvane::offline

// The file commands run on the command table's worker thread while calls
// arrive from the shell. These tests drive the table from several threads at
// once, as the ThreadSanitizer build runs them, and check that every call is
// answered exactly once and that no acknowledged entry is lost.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.hpp"
#include "app/command_table.hpp"
#include "app/local_pages.hpp"
#include "fake_host.hpp"
#include "offline/commands.hpp"
#include "app/window_labels.hpp"

namespace halvane::app {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Collects the answers to calls made from any thread.
class answers {
public:
    // The key moves into the responder, but `this` is a plain pointer, so the object must outlive
    // every responder it hands out. The tests declare it before the table for that reason: the
    // table, with its worker, goes first.
    shell::command_responder responder(std::string key) {
        return [this, key = std::move(key)](shell::command_reply reply) {
            std::lock_guard guard(m_mutex);
            // A repeated answer overwrites the stored reply but still raises the count, so a call
            // answered twice shows up as 2.
            ++m_calls[key];
            m_replies[key] = std::move(reply);
            m_changed.notify_all();
        };
    }
    // Waits for distinct keys, not for answers: a key answered twice is still one entry in
    // m_calls, so a duplicate cannot stand in for a missing answer. False if the limit passes
    // first.
    bool wait_for(std::size_t count, std::chrono::steady_clock::duration limit = 60s) {
        std::unique_lock guard(m_mutex);
        return m_changed.wait_for(guard, limit, [&] { return m_calls.size() >= count; });
    }
    // Returns a copy made under the lock, so the caller can walk it while responders on other
    // threads still write.
    std::map<std::string, int> calls() {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }
    std::map<std::string, shell::command_reply> replies() {
        std::lock_guard guard(m_mutex);
        return m_replies;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, int> m_calls;
    std::map<std::string, shell::command_reply> m_replies;
};

shell::command_call start_page_call(std::string name, json args = json::object()) {
    return {std::move(name), args.dump(), app::main_window_label, std::string(start_page_url), "halvane://localhost"};
}

class command_worker_test : public ::testing::Test {
protected:
    void SetUp() override {
        // The expiry lies centuries ahead, so the pass does not run out between the set-up and the
        // commands that follow.
        const json pass = {{"sig", "s"}, {"business_id", "b"}, {"expires_at", "2999-01-01T00:00:00Z"}};
        ASSERT_TRUE(offline::offline_save_pass(m_folder.path(), pass, json::object()));
    }

    // The order matters: m_host is built from this folder's path, and members are destroyed in
    // reverse, so the folder is removed after the host is gone.
    halvane::testing::temp_folder m_folder{"halvane-commands"};
    testing::fake_host m_host{m_folder.path()};
};

TEST_F(command_worker_test, adds_from_several_threads_are_each_answered_once_and_all_kept) {
    constexpr int threads = 4, adds_per_thread = 25;
    answers answered;
    {
        // The table lives in this inner scope so that it is destroyed before the queue is read
        // from the folder below.
        command_table table(m_host, m_folder.path());
        const auto handler = [&table](const shell::command_call& call, const shell::command_responder& respond) {
            table.handle(call, respond);
        };
        // Declared after the table and the handler that the threads use, so that the threads are
        // joined before either goes, even when the scope is left early.
        std::vector<std::jthread> callers;
        for (int t = 0; t < threads; ++t) {
            callers.emplace_back([&, t] {
                for (int i = 0; i < adds_per_thread; ++i) {
                    // The thread and the index make each id unique, from "t0-0" to "t3-24", so the
                    // 100 calls have 100 keys.
                    const std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
                    const json entry = {{"id", id}, {"type", "checkin"}, {"member_id", "m"}};
                    handler(start_page_call("offline_add", {{"entry", entry}}), answered.responder(id));
                }
            });
        }
        // Destroying a jthread joins it, so handle has returned for every add before the wait for
        // the answers begins.
        callers.clear();
        ASSERT_TRUE(answered.wait_for(threads * adds_per_thread));
    }

    std::set<std::string> ids;
    for (const auto& [id, count] : answered.calls()) {
        EXPECT_EQ(count, 1) << id;
        ids.insert(id);
    }
    for (const auto& [id, reply] : answered.replies()) EXPECT_TRUE(reply.has_value()) << id << ": " << reply.error();
    const auto queue = offline::offline_queue(m_folder.path());
    ASSERT_TRUE(queue);
    // A multiset keeps duplicates, so an entry stored twice fails the comparison just as a lost
    // one does; a set would hide it.
    std::multiset<std::string> stored;
    for (const json& entry : *queue) stored.insert(entry.at("id").get<std::string>());
    EXPECT_EQ(stored, std::multiset<std::string>(ids.begin(), ids.end()));
}

TEST_F(command_worker_test, a_table_dropped_with_calls_waiting_stops_its_worker_cleanly) {
    answers answered;
    std::size_t posted = 0;
    {
        command_table table(m_host, m_folder.path());
        // Fills the waiting line up to its limit and waits for nothing, so the table is destroyed
        // while calls may still be queued. After the loop, posted equals the limit.
        for (; posted < max_waiting_file_commands; ++posted) {
            table.handle(start_page_call("offline_status"), answered.responder(std::to_string(posted)));
        }
    }
    // The worker has ended with the table; the calls still waiting were
    // answered as never run, and none was answered twice.
    const auto calls = answered.calls();
    EXPECT_EQ(calls.size(), posted);
    for (const auto& [key, count] : calls) EXPECT_EQ(count, 1) << key;
}

}  // namespace
}  // namespace halvane::app

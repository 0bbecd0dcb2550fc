// Crash trials of the offline queue, and a full-disk trial.
//
//   bench_crash kill RUNS THREADS FOLDER   kills a writer RUNS times at random
//                                          moments while THREADS threads add
//                                          check-ins, checking queue.json after each
//   bench_crash full-disk FOLDER           fills the small file system that
//                                          FOLDER lies on with check-ins
//
// Prints figures; exits with 1 when any check fails.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adding_child.hpp"
#include "files/replace_file.hpp"
#include "offline/command_context.hpp"
#include "offline/commands.hpp"
#include "offline/offline_lock.hpp"
#include "test_paths.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace halvane;
using halvane::offline::testing::adding_child;
using halvane::offline::testing::queue_problem;

namespace {

const json pass = {{"business_id", "biz_1"}, {"expires_at", "2999-01-01T00:00:00Z"}, {"sig", "c2ln"}};

int kill_trials(int runs, int threads, const fs::path& folder) {
    const fs::path app_data = folder / "crash-trials";
    fs::remove_all(app_data);
    if (!offline::offline_save_pass(app_data, pass, nullptr)) return 1;
    std::mt19937 random(std::random_device{}());
    std::set<std::string> confirmed;
    std::size_t acknowledged = 0, interrupted_writes = 0, failures = 0, cleared = 0, largest = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int run = 0; run < runs; ++run) {
        adding_child child(halvane::testing::paths::crash_child, app_data, "r" + std::to_string(run), threads);
        const std::size_t wanted = std::uniform_int_distribution<std::size_t>(1, 12)(random);
        if (!child.wait_for_reports(wanted, std::chrono::steady_clock::now() + std::chrono::seconds(60))) {
            std::cerr << "run " << run << ": the writer reported too little\n";
            ++failures;
            continue;
        }
        // On into the middle of some later add, at a moment chosen at random.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
        const std::set<std::string> reported = child.kill_now();
        acknowledged += reported.size();
        confirmed.insert(reported.begin(), reported.end());
        if (fs::exists(app_data / "offline" / "queue.json.tmp")) ++interrupted_writes;

        if (const auto problem = queue_problem(app_data, confirmed)) {
            std::cerr << "run " << run << ": " << *problem << '\n';
            ++failures;
        }
        // Keep the queue well below its limit of entries, as sending does.
        const auto queue = offline::offline_queue(app_data);
        if (queue && queue->size() > largest) largest = queue->size();
        if (queue && queue->size() > 2000) {
            std::vector<std::string> ids;
            for (const json& entry : *queue) ids.push_back(entry["id"].get<std::string>());
            if (!offline::offline_remove(app_data, ids)) ++failures;
            confirmed.clear();
            ++cleared;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "kill trials: %d runs with %d adding threads in %.1f s; %zu adds acknowledged before the kills;\n"
        "  %zu kills left a half-written queue.json.tmp behind; queue emptied %zu times (largest %zu entries);\n"
        "  runs whose queue.json failed a check: %zu\n",
        runs, threads, seconds, acknowledged, interrupted_writes, cleared, largest, failures);
    fs::remove_all(app_data);
    return failures == 0 ? 0 : 1;
}

// Every file of the offline folder with its bytes.
std::map<std::string, std::string> offline_files(const fs::path& app_data) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(app_data / "offline")) {
        files[entry.path().filename().string()] = files::read_file_bytes(entry.path()).value_or("(unreadable)");
    }
    return files;
}

// Writes a file until the file system is full; the bytes it took.
std::size_t fill(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const std::string block(4096, 'x');
    std::size_t written = 0;
    for (ssize_t got; (got = ::write(fd, block.data(), block.size())) > 0;) written += static_cast<std::size_t>(got);
    ::close(fd);
    return written;
}

int full_disk_trial(const fs::path& folder) {
    const fs::path app_data = folder / "full-disk";
    // A fixed clock: clock.json then changes only with the first command, and
    // any later change to the files comes from the commands that fail.
    offline::offline_lock lock;
    const offline::command_context context{lock, files::system_file_system(), [] { return std::int64_t{1893456000}; }};
    const std::string expected = files::os_error_text(ENOSPC);
    int failures = 0;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) {
            std::cerr << "full disk: " << what << '\n';
            ++failures;
        }
    };

    if (!offline::offline_save_pass(context, app_data, pass, json{{"generated_at", "2030-01-01T00:00:00Z"}})) return 1;
    // Entries with a long label fill the disk quickly.
    const std::string label(1500, 'L');
    int added = 0;
    offline::reply last;
    std::map<std::string, std::string> before;
    for (;; ++added) {
        before = offline_files(app_data);
        last = offline::offline_add(context, app_data,
                                    json{{"id", "e" + std::to_string(added)}, {"type", "checkin"}, {"label", label}});
        if (!last) break;
    }
    check(last.error() == expected, "the first failed add said \"" + last.error() + "\"");
    check(offline_files(app_data) == before, "the first failed add changed the files");

    // Whatever space is left goes to a filler: the disk is now truly full.
    const std::size_t filler = fill(folder / "filler");
    before = offline_files(app_data);
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        const auto again = offline::offline_add(
            context, app_data, json{{"id", "f" + std::to_string(i)}, {"type", "checkin"}, {"label", "x"}});
        refused += !again && again.error() == expected;
    }
    const auto removed = offline::offline_remove(context, app_data, {"e0"});
    const auto saved = offline::offline_save_pass(context, app_data, pass, json::object());
    check(refused == 20,
          std::to_string(20 - refused) + " of 20 adds on the full disk did not fail with the system's text");
    check(!removed && removed.error() == expected, "removing on the full disk did not fail with the system's text");
    check(!saved && saved.error() == expected, "saving a pass on the full disk did not fail with the system's text");
    const bool unchanged = offline_files(app_data) == before;
    check(unchanged, "commands on the full disk changed the files");

    // With the filler gone and half the entries sent and removed, there is
    // room for a new queue beside the old one again: the next add goes through.
    fs::remove(folder / "filler");
    std::vector<std::string> sent;
    for (int i = 0; i < added / 2; ++i) sent.push_back("e" + std::to_string(i));
    const auto emptied = offline::offline_remove(context, app_data, sent);
    check(emptied.has_value(), "removing half the entries once the filler was gone failed");
    const auto recovered = offline::offline_add(context, app_data, json{{"id", "g"}, {"type", "checkin"}});
    check(recovered.has_value(), "an add after space came back failed");

    std::printf(
        "full disk: %d entries of 1.5 KB fitted, then \"%s\"; the filler took %zu more bytes;\n"
        "  20 adds, a removal and a pass save on the full disk failed with that text: %s;\n"
        "  the offline files byte for byte as before: %s; an add once half the queue was removed: %s\n",
        added, last.error().c_str(), filler, refused == 20 && !removed && !saved ? "yes" : "NO",
        unchanged ? "yes" : "NO", recovered ? "succeeded" : "FAILED");
    fs::remove_all(app_data);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "kill" && argc == 5) return kill_trials(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    if (mode == "full-disk" && argc == 3) return full_disk_trial(argv[2]);
    std::cerr << "usage: bench_crash kill RUNS THREADS FOLDER | bench_crash full-disk FOLDER\n";
    return 2;
}

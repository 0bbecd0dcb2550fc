// The offline commands against the bare file work they cannot avoid: reading
// the files they read and replacing the files they write, with the same bytes
// and the same flushing. Each iteration times both, in alternating order, so
// that the ratio holds even while other work shares the disk.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_data.hpp"
#include "files/replace_file.hpp"
#include "offline/command_context.hpp"
#include "offline/json_file.hpp"
#include "temp_folder.hpp"

namespace halvane::offline::bench {
namespace {

using json = nlohmann::json;
using clock_type = std::chrono::steady_clock;

constexpr std::int64_t fixed_now = 1893456000;  // 2030-01-01T00:00:00Z

// An application data folder holding a usable pass, a snapshot and a queue.
// The clock is fixed at the latest time already recorded, so no command
// rewrites clock.json and both sides of a pair touch exactly the same files.
class offline_setup {
public:
    offline_setup(std::size_t people, std::size_t queued) {
        std::filesystem::create_directories(offline());
        put("pass.json", serialise_json(realistic_pass()));
        put("clock.json", serialise_json(json{{"latest", fixed_now}}));
        put("snapshot.json", serialise_json(realistic_snapshot(people)));
        m_queue_bytes = serialise_json(realistic_queue(queued));
        put("queue.json", m_queue_bytes);
    }

    command_context context() {
        return command_context{m_lock, files::system_file_system(), [] { return fixed_now; }};
    }
    const std::filesystem::path& app_data() const { return m_app_data; }
    std::filesystem::path offline() const { return m_app_data / "offline"; }
    const std::string& queue_bytes() const { return m_queue_bytes; }

    void put(const char* name, const std::string& bytes) const {
        if (!files::replace_file(files::system_file_system(), offline() / name, bytes, files::private_file_mode))
            throw std::runtime_error(name);
    }
    std::string get(const char* name) const { return files::read_file_bytes(offline() / name).value(); }
    // Reads files as bytes only, the least any command must do.
    void read_raw(std::initializer_list<const char*> names) const {
        for (const char* name : names) benchmark::DoNotOptimize(files::read_file_bytes(offline() / name));
    }

private:
    halvane::testing::temp_folder m_made{"halvane-bench"};
    std::filesystem::path m_app_data = m_made.path();
    offline_lock m_lock;
    std::string m_queue_bytes;
};

double seconds_of(const std::function<void()>& work) {
    const auto start = clock_type::now();
    work();
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Times `command` (the benchmark's own time) and `raw` in each iteration,
// each after `prepare` has restored the starting state, and reports the raw
// cost, the difference and the ratio as counters.
void run_paired(benchmark::State& state, const std::function<void()>& prepare, const std::function<reply()>& command,
                const std::function<void()>& raw) {
    double command_total = 0, raw_total = 0;
    std::int64_t round = 0;
    for (auto _ : state) {
        double command_seconds = 0, raw_seconds = 0;
        for (int side = 0; side < 2; ++side) {
            prepare();
            if ((side + round) % 2 == 0) {
                command_seconds = seconds_of([&] {
                    const reply result = command();
                    if (!result) state.SkipWithError(result.error().c_str());
                    benchmark::DoNotOptimize(result);
                });
            } else {
                raw_seconds = seconds_of(raw);
            }
        }
        ++round;
        state.SetIterationTime(command_seconds);
        command_total += command_seconds;
        raw_total += raw_seconds;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["raw_ms"] = raw_total * 1000 / n;
    state.counters["json_ms"] = (command_total - raw_total) * 1000 / n;
    state.counters["ratio"] = raw_total > 0 ? command_total / raw_total : 0;
}

void offline_status_bench(benchmark::State& state) {
    offline_setup setup(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    auto context = setup.context();
    run_paired(
        state, [] {}, [&] { return offline_status(context, setup.app_data()); },
        [&] {
            setup.read_raw({"pass.json", "clock.json", "queue.json", "snapshot.json"});
        });
    state.counters["bytes_read"] =
        static_cast<double>(setup.get("pass.json").size() + setup.get("clock.json").size() +
                            setup.get("queue.json").size() + setup.get("snapshot.json").size());
}

void offline_add_bench(benchmark::State& state) {
    const auto queued = static_cast<std::size_t>(state.range(0));
    offline_setup setup(20000, queued);
    auto context = setup.context();
    const json entry = realistic_checkin(queued + 1);
    const auto restore = [&] { setup.put("queue.json", setup.queue_bytes()); };
    // The queue as the add leaves it, for the raw side to write.
    restore();
    if (!offline_add(context, setup.app_data(), entry)) throw std::runtime_error("add failed");
    const std::string after = setup.get("queue.json");
    run_paired(
        state, restore, [&] { return offline_add(context, setup.app_data(), entry); },
        [&] {
            setup.read_raw({"pass.json", "clock.json", "queue.json"});
            setup.put("queue.json", after);
        });
    state.counters["bytes_written"] = static_cast<double>(after.size());
    state.counters["entry_bytes"] = static_cast<double>(after.size() - setup.queue_bytes().size());
}

void offline_save_pass_bench(benchmark::State& state) {
    offline_setup setup(static_cast<std::size_t>(state.range(0)), 0);
    auto context = setup.context();
    const json pass = realistic_pass();
    const json snapshot = realistic_snapshot(static_cast<std::size_t>(state.range(0)));
    const std::string pass_bytes = serialise_json(pass), snapshot_bytes = serialise_json(snapshot);
    run_paired(
        state, [] {}, [&] { return offline_save_pass(context, setup.app_data(), pass, snapshot); },
        [&] {
            setup.put("pass.json", pass_bytes);
            setup.put("snapshot.json", snapshot_bytes);
            setup.read_raw({"clock.json", "pass.json", "clock.json", "queue.json", "snapshot.json"});
        });
    state.counters["pass_bytes"] = static_cast<double>(pass_bytes.size());
    state.counters["snapshot_bytes"] = static_cast<double>(snapshot_bytes.size());
}

// Arguments: people in the snapshot, entries queued.
BENCHMARK(offline_status_bench)
    ->Name("offline_status")
    ->ArgNames({"people", "queued"})
    ->Args({0, 0})
    ->Args({20000, 0})
    ->Args({20000, 1000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Argument: entries already queued.
BENCHMARK(offline_add_bench)
    ->Name("offline_add")
    ->ArgName("queued")
    ->Arg(0)
    ->Arg(1000)
    ->Arg(4999)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Argument: people in the snapshot.
BENCHMARK(offline_save_pass_bench)
    ->Name("offline_save_pass")
    ->ArgName("people")
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace halvane::offline::bench

BENCHMARK_MAIN();

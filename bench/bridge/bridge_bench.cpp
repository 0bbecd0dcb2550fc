// Round trips through the command bridge as the pages see them, timed with
// the page's own clock: a call the bridge refuses (the bridge alone), the
// status with a nearly full queue, and offline_add with 4999 entries queued.
// While the calls run, the page also counts its animation frames, to show
// whether the window keeps painting while the worker reads and writes.
// Then a refused call that carries 30 MiB of arguments, with how far it
// raised this process's peak memory: what a page that may not call the
// command can make the program do.
//
// Run under a display, e.g.:
//   source scripts/display.sh && halvane_display_start && halvane_bus_start
//   build/bench/bridge/bench_bridge
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "offline/commands.hpp"
#include "shell/application.hpp"
#include "temp_folder.hpp"

namespace {

using namespace std::chrono_literals;
using halvane::shell::window;
using nlohmann::json;

constexpr int queued_before = 4999;

std::optional<std::string> evaluate(window& page, const std::string& body, std::chrono::milliseconds timeout) {
    std::optional<window::evaluation> result;
    page.evaluate(body, [&](window::evaluation value) { result = std::move(value); });
    if (!halvane::shell::iterate_until([&] { return result.has_value(); }, timeout) || !*result) return std::nullopt;
    return **result;
}

json stored_entry(int i, const json& pass) {
    return {{"check_in", true},
            {"created_at", "2026-12-06T10:00:00Z"},
            {"event", "sunday"},
            {"id", "queued-" + std::to_string(i)},
            {"label", "Person " + std::to_string(i)},
            {"member_id", "m-" + std::to_string(i)},
            {"pass", pass},
            {"type", "checkin"},
            {"visitor", nullptr}};
}

// Timings in the page: each phase reports its mean (the page's clock is
// coarse, so the mean says more than the median for fast calls), median,
// 90th percentile and the longest gap between animation frames while it ran.
constexpr const char* page_script = R"JS(
  const ipc = window.__HALVANE_IPC__;
  let frames = [];
  let watching = true;
  const onFrame = (t) => { frames.push(t); if (watching) requestAnimationFrame(onFrame); };
  requestAnimationFrame(onFrame);
  const phase = async (count, call, after) => {
    frames = [];
    const times = [];
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      await call(i);
      times.push(performance.now() - start);
      if (after) await after(i);
    }
    times.sort((a, b) => a - b);
    let gap = 0;
    for (let i = 1; i < frames.length; i++) gap = Math.max(gap, frames[i] - frames[i - 1]);
    const total = times.reduce((a, b) => a + b, 0);
    return { calls: count, mean_ms: total / count, median_ms: times[count >> 1], p90_ms: times[Math.floor(count * 0.9)],
             frames: frames.length, longest_frame_gap_ms: gap };
  };
  const result = {};
  result.refused_call = await phase(300, () => ipc.invoke("no_such_command", {}).catch(() => null));
  result.offline_status_4999_queued = await phase(30, () => ipc.invoke("offline_status", {}));
  result.offline_add_4999_queued = await phase(30,
    (i) => ipc.invoke("offline_add", { entry: { id: "bench-" + i, type: "checkin", member_id: "m" } }),
    (i) => ipc.invoke("offline_remove", { ids: ["bench-" + i] }));
  watching = false;
  return result;
)JS";

// The request text is made once and handed straight to the relay, so that the
// page's own JSON.stringify of 30 MiB is not part of the figure; what is left
// is the relay, the message to this process and what the bridge does with it.
constexpr const char* refused_large_call_script = R"JS(
  const text = "1\n\"no_such_command\"\n" + JSON.stringify({ a: "x".repeat(30 * 1024 * 1024) });
  let answered = null;
  document.addEventListener("halvane-ipc-response", () => { if (answered) answered(); });
  const times = [];
  for (let i = 0; i < 20; i++) {
    const start = performance.now();
    await new Promise((resolve) => {
      answered = resolve;
      document.dispatchEvent(new CustomEvent("halvane-ipc-request", { detail: text }));
    });
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return { calls: times.length, argument_mib: 30, mean_ms: times.reduce((a, b) => a + b, 0) / times.length,
           median_ms: times[times.length >> 1], p90_ms: times[Math.floor(times.length * 0.9)] };
)JS";

// This process's peak resident memory so far, in MiB.
double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main() {
    // Removed when the run ends, after the host that uses it.
    const halvane::testing::temp_folder made("halvane-bench");
    const std::filesystem::path& home = made.path();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

    halvane::shell::test_hooks hooks;
    // Nothing leaves this computer: every web request goes to a closed port,
    // so the start page stays on its offline panel.
    hooks.proxy_url = "http://127.0.0.1:9";
    hooks.non_unique = true;
    auto session = halvane::shell::start_host_session(halvane::app::application_options(), std::move(hooks));
    if (!session) {
        std::fprintf(stderr, "cannot start: %s\n", session.error().c_str());
        return 1;
    }
    auto& host = (*session)->get();

    const auto dir = host.app_data_dir();
    const json pass = {{"business_id", "church-7"}, {"expires_at", "2099-01-01T00:00:00Z"}, {"sig", "c2ln"}};
    if (!dir || !halvane::offline::offline_save_pass(*dir, pass, json{{"generated_at", "2026-12-06T08:00:00Z"}})) {
        std::fprintf(stderr, "cannot prepare the offline files\n");
        return 1;
    }
    json queue = json::array();
    for (int i = 0; i < queued_before; ++i) queue.push_back(stored_entry(i, pass));
    std::ofstream(*dir / "offline" / "queue.json") << queue.dump();

    auto started = halvane::app::start(host);
    if (!started) {
        std::fprintf(stderr, "cannot start: %s\n", started.error().c_str());
        return 1;
    }
    window* page = host.find_window("main");
    const bool ready = halvane::shell::iterate_until(
        [&] {
            auto state = evaluate(*page, "return typeof window.__HALVANE_IPC__ + ' ' + document.readyState", 2s);
            return state && *state == "\"object complete\"";
        },
        20s);
    if (!ready) {
        std::fprintf(stderr, "the start page did not load\n");
        return 1;
    }
    const auto figures = evaluate(*page, page_script, 600s);
    if (!figures) {
        std::fprintf(stderr, "the page script failed\n");
        return 1;
    }
    auto result = json::parse(*figures);

    const double peak_before = peak_rss_mib();
    const auto large = evaluate(*page, refused_large_call_script, 600s);
    if (!large) {
        std::fprintf(stderr, "the large refused call failed\n");
        return 1;
    }
    result["refused_call_30_mib"] = json::parse(*large);
    result["refused_call_30_mib"]["peak_rss_growth_mib"] = peak_rss_mib() - peak_before;
    std::printf("%s\n", result.dump(2).c_str());
    // The services go before the host, as in the program.
    (*started)->stop();
    started->reset();
    session->reset();
    return 0;
}

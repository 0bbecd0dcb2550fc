// The offline check-in page in the program's main window, with a snapshot of
// 20 000 people (override with the first argument):
//
//   open   from the offline_open command, called by the page in the main
//          window, to the offline page's search field having the focus over
//          the drawn people list, i.e. ready for the first keystroke;
//   key    from a key press in the search field (real X input through
//          xdotool, as the program receives a keyboard's) to the end of the
//          next frame the web view paints after the page has redrawn the list.
//
// Prints the median and the worst of each. Both are measured with the web
// view's own clock inside the page: `open` from the wall-clock time just
// before the call to the wall-clock time of the focus, `key` from the key
// event's time stamp (or the key handler's time, when that is earlier) to a
// task queued from the next animation frame, which runs once the web process
// has finished that frame: style, layout, paint and the hand-over to the
// compositor. The compositor shows it after that; the time to the animation
// frame after it (`key_to_following_frame`) bounds the key from above.
// `key_split` says where a key's time goes; a further line times the page's
// input handler and a forced style and layout on their own, and the last
// (`repaint_only`) what a frame costs on this display when the page only
// changes a colour, over the list's area and over the whole page.
//
// The size of the congregation can be compared directly: the first argument
// sets it (for example 500 against the default 20 000).
//
// The keys are typed as soon as the page is usable; HALVANE_BENCH_IDLE_MS
// waits that long first, to compare with a page that has settled.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app_fixture.hpp"
#include "app/local_pages.hpp"
#include "app/services.hpp"
#include "app/startup.hpp"
#include "bench_data.hpp"
#include "offline/commands.hpp"
#include "shell/application.hpp"
#include "app/window_labels.hpp"
#include "temp_folder.hpp"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using halvane::shell::window;

// Records, in every page of the window, when the offline page's search field
// first gets the focus with the list drawn, and the time from each key press
// in it to the frame painted after it.
constexpr const char* probe_script = R"JS((() => {
  window.__bench_keys = [];
  document.addEventListener("focusin", (event) => {
    if (event.target.id !== "search" || window.__bench_usable_at) return;
    if (!document.querySelector("#people .person")) return;
    window.__bench_usable_at = performance.timeOrigin + performance.now();
  });
  // A bound from above as well: the frame after that one starts only once
  // the compositor has taken the painted frame, so the time to its
  // animation frame also holds the wait for the display's next tick.
  window.__bench_next_frame = [];
  // The key event's time stamp comes from the program's process and can lie
  // a few milliseconds after this process's clock: the earlier of the two
  // counts.
  const pressedAt = (event) => Math.min(event.timeStamp, performance.now());
  document.addEventListener("keydown", (event) => {
    if (event.target.id !== "search") return;
    const pressed = pressedAt(event);
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => window.__bench_keys.push(performance.now() - pressed);
      channel.port2.postMessage(0);
      requestAnimationFrame(() => window.__bench_next_frame.push(performance.now() - pressed));
    });
  }, true);
  // Where each key's time goes: `delivery` from the key press to the key
  // event's handler, `script` the page's input handler (the capturing
  // listener on the document runs before it, the one on the window after
  // it), `wait` from there to the next animation frame, and `render` that
  // frame's style, layout and paint.
  window.__bench_split = [];
  let current = null;
  document.addEventListener("keydown", (event) => {
    if (event.target.id !== "search") return;
    current = { pressed: pressedAt(event), down: performance.now() };
  }, true);
  document.addEventListener("input", (event) => {
    if (event.target.id === "search" && current) current.input = performance.now();
  }, true);
  window.addEventListener("input", (event) => {
    if (event.target.id !== "search" || !current || current.input === undefined) return;
    const key = current;
    current = null;
    key.handled = performance.now();
    requestAnimationFrame(() => {
      const frame = performance.now();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => window.__bench_split.push({
        delivery: key.down - key.pressed, script: key.handled - key.input,
        wait: frame - key.handled, render: performance.now() - frame });
      channel.port2.postMessage(0);
    });
  });
})();)JS";

class bench_page {
public:
    explicit bench_page(halvane::shell::host& host) : m_host(host) {}

    window* main() { return m_host.find_window(halvane::app::main_window_label); }

    // Runs a script body in the main window and waits for its JSON value.
    std::optional<json> eval(const std::string& body, std::chrono::milliseconds timeout = 10s) {
        auto result = std::make_shared<std::optional<window::evaluation>>();
        window* w = main();
        if (!w) return std::nullopt;
        w->evaluate(body, [result](window::evaluation value) { *result = std::move(value); });
        if (!halvane::shell::iterate_until([&] { return result->has_value(); }, timeout) || !**result)
            return std::nullopt;
        return json::parse(***result, nullptr, false);
    }

    bool wait_for(const std::string& condition, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto value = eval("return !!(" + condition + ")", 2s); value && *value == true) return true;
            halvane::shell::iterate_until([] { return false; }, 10ms);
        }
        return false;
    }

private:
    halvane::shell::host& m_host;
};

struct figures {
    double median = 0;
    double worst = 0;
};

figures summarise(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

int run(std::size_t people) {
    // Removed when the run ends, after the host that uses it.
    const halvane::testing::temp_folder made("halvane-bench-page");
    const std::filesystem::path& home = made.path();
    for (const char* sub : {"data", "config", "cache"}) std::filesystem::create_directories(home / sub);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);

    halvane::shell::test_hooks hooks;
    hooks.non_unique = true;
    // No network: every request of the pages fails at once, as offline.
    hooks.proxy_url = "http://127.0.0.1:9";
    auto session = halvane::shell::start_host_session(halvane::app::application_options(), std::move(hooks));
    if (!session) {
        std::fprintf(stderr, "cannot start: %s\n", session.error().c_str());
        return 1;
    }
    auto& host = (*session)->get();
    auto data = host.app_data_dir();
    if (!data) return 1;
    auto saved = halvane::offline::offline_save_pass(*data, halvane::offline::bench::realistic_pass(),
                                                     halvane::offline::bench::realistic_snapshot(people));
    if (!saved) {
        std::fprintf(stderr, "cannot save the pass: %s\n", saved.error().c_str());
        return 1;
    }

    auto services = std::make_unique<halvane::app::services>(host);
    host.set_command_handler(services->command_handler());
    auto window_options = halvane::app::main_window_options(host, std::string(halvane::app::start_page_url));
    window_options.init_script = std::string(probe_script) + "\n" + window_options.init_script;
    if (!host.build_window(std::move(window_options))) return 1;
    bench_page page(host);
    if (!page.wait_for("document.readyState === 'complete' && window.__HALVANE_IPC__")) {
        std::fprintf(stderr, "the start page did not load\n");
        return 1;
    }

    // offline_open to a usable search field, from the start page the first
    // time and from the offline page itself after that.
    std::vector<double> open_ms;
    const int opens = std::getenv("HALVANE_BENCH_OPENS") ? std::atoi(std::getenv("HALVANE_BENCH_OPENS")) : 7;
    for (int i = 0; i < opens; ++i) {
        auto sent = page.eval(
            "window.__bench_old = true; const at = performance.timeOrigin + performance.now();"
            "window.__HALVANE_IPC__.invoke('offline_open', {}); return at");
        if (!sent || !page.wait_for("!window.__bench_old && window.__bench_usable_at")) {
            std::fprintf(stderr, "the offline page did not become usable\n");
            return 1;
        }
        open_ms.push_back(page.eval("return window.__bench_usable_at")->get<double>() - sent->get<double>());
    }

    if (const char* idle = std::getenv("HALVANE_BENCH_IDLE_MS"))
        halvane::shell::iterate_until([] { return false; }, std::chrono::milliseconds(std::atoi(idle)));

    // Key presses in the search field: a name typed, cleared, typed again.
    const std::string id =
        halvane::testing::command_output("xdotool search --onlyvisible --name '^Halvane$' 2>/dev/null | head -n1");
    if (id.empty()) {
        std::fprintf(stderr, "no window to type into\n");
        return 1;
    }
    halvane::testing::command_output("xdotool windowactivate --sync " + id + " 2>/dev/null");
    page.eval("document.getElementById('search').focus(); return true");
    const std::string typed = "johannes lindqvist";
    std::size_t expected = 0;
    // One xdotool reads the keys from a pipe, so that no process starts
    // while a key's frame is being drawn.
    FILE* keyboard = popen("xdotool - >/dev/null 2>&1", "w");
    if (!keyboard) {
        std::fprintf(stderr, "cannot start xdotool\n");
        return 1;
    }
    const auto press = [&](const std::string& key) {
        std::fprintf(keyboard, "key --clearmodifiers %s\n", key.c_str());
        std::fflush(keyboard);
        ++expected;
        return page.wait_for("window.__bench_keys.length >= " + std::to_string(expected), 5s);
    };
    // A Shift, which changes no text, goes first and is not counted: once its
    // frame is in, xdotool has started and the keys reach the field.
    if (!press("shift")) {
        std::fprintf(stderr, "the keys do not reach the search field\n");
        pclose(keyboard);
        return 1;
    }
    page.eval("window.__bench_keys = []; window.__bench_next_frame = []; window.__bench_split = []; return true");
    expected = 0;
    for (int round = 0; round < 3; ++round) {
        for (char c : typed) press(c == ' ' ? "space" : std::string(1, c));
        for (std::size_t k = 0; k < typed.size(); ++k) press("BackSpace");
    }
    pclose(keyboard);
    auto keys = page.eval(
        "return { times: window.__bench_keys, next: window.__bench_next_frame, split: window.__bench_split }");
    std::vector<double> key_ms, next_ms;
    std::vector<double> parts[4];
    constexpr const char* part_names[4] = {"delivery", "script", "wait", "render"};
    if (keys) {
        for (const auto& t : (*keys)["times"]) key_ms.push_back(t.get<double>());
        for (const auto& t : (*keys)["next"]) next_ms.push_back(t.get<double>());
        for (const auto& each : (*keys)["split"])
            for (int i = 0; i < 4; ++i) parts[i].push_back(each[part_names[i]].get<double>());
    }

    // Where a key's time goes: the page's input handler alone (scan and
    // markup), then the style and layout of the new rows, per prefix of the
    // name, each the median of a few rounds.
    auto split = page.eval(R"JS(
        const s = document.getElementById("search"), typed = "johannes lindqvist";
        const script = [], layout = [];
        for (let round = 0; round < 5; round++) {
          for (let k = 0; k <= typed.length; k++) {
            s.value = typed.slice(0, k);
            const a = performance.now();
            s.dispatchEvent(new Event("input", { bubbles: true }));
            const b = performance.now();
            void document.getElementById("people").getBoundingClientRect().height;
            void document.body.offsetHeight;
            const c = performance.now();
            script.push(b - a); layout.push(c - b);
          }
        }
        const median = (v) => v.slice().sort((x, y) => x - y)[v.length >> 1];
        return { script: median(script), layout: median(layout), script_worst: Math.max(...script),
                 layout_worst: Math.max(...layout) };
    )JS",
                           60s);

    // What a frame costs on this display when the page does no work at all
    // beyond changing a colour: of nothing, of the list's area, of the whole
    // page. Each is the median of a dozen frames 120 ms apart. A key that
    // puts other people in the rows in view costs about what `list` does.
    auto floor = page.eval(R"JS(
        const frame = () => new Promise((done) => requestAnimationFrame(() => {
          const start = performance.now(), channel = new MessageChannel();
          channel.port1.onmessage = () => done(performance.now() - start);
          channel.port2.postMessage(0);
        }));
        const pause = (ms) => new Promise((done) => setTimeout(done, ms));
        const list = document.getElementById("people"), out = {};
        const cases = {
          nothing: () => {},
          list: (i) => { list.style.backgroundColor = i % 2 ? "rgb(255, 255, 255)" : "rgb(255, 255, 254)"; },
          page: (i) => { document.body.style.backgroundColor = i % 2 ? "rgb(243, 245, 249)" : "rgb(243, 245, 250)"; },
        };
        return (async () => {
          for (const [name, change] of Object.entries(cases)) {
            const times = [];
            for (let i = 0; i < 12; i++) { await pause(120); change(i); times.push(await frame()); }
            times.sort((a, b) => a - b);
            out[name] = times[times.length >> 1];
          }
          list.style.backgroundColor = document.body.style.backgroundColor = "";
          return out;
        })();
    )JS",
                           60s);

    const auto open = summarise(open_ms);
    const auto key = summarise(key_ms);
    std::printf(
        "people=%zu open_runs=%zu open_median_ms=%.1f open_worst_ms=%.1f key_presses=%zu of=%zu "
        "key_median_ms=%.1f key_worst_ms=%.1f frames_within_16ms=%zu\n",
        people, open_ms.size(), open.median, open.worst, key_ms.size(), expected, key.median, key.worst,
        static_cast<std::size_t>(std::count_if(key_ms.begin(), key_ms.end(), [](double t) { return t <= 16.7; })));
    const auto next = summarise(next_ms);
    std::printf("key_to_following_frame_median_ms=%.1f key_to_following_frame_worst_ms=%.1f\n", next.median,
                next.worst);
    for (int i = 0; i < 4; ++i) {
        const auto part = summarise(parts[i]);
        std::printf("%s%s_median_ms=%.1f %s_worst_ms=%.1f", i ? " " : "key_split ", part_names[i], part.median,
                    part_names[i], part.worst);
    }
    std::printf("\n");

    std::printf("key_ms_each=");
    for (double t : key_ms) std::printf("%.0f ", t);
    std::printf("\n");
    for (int i = 0; i < 4; ++i) {
        std::printf("%s_ms_each=", part_names[i]);
        for (double t : parts[i]) std::printf("%.0f ", t);
        std::printf("\n");
    }
    if (split)
        std::printf(
            "input_handler_median_ms=%.1f input_handler_worst_ms=%.1f style_layout_median_ms=%.1f "
            "style_layout_worst_ms=%.1f\n",
            (*split)["script"].get<double>(), (*split)["script_worst"].get<double>(), (*split)["layout"].get<double>(),
            (*split)["layout_worst"].get<double>());

    if (floor)
        std::printf("repaint_only nothing_ms=%.1f list_ms=%.1f page_ms=%.1f\n", (*floor)["nothing"].get<double>(),
                    (*floor)["list"].get<double>(), (*floor)["page"].get<double>());
    std::fflush(stdout);
    // The services go before the host, as in the program.
    services->stop();
    services.reset();
    session->reset();
    return key_ms.size() == expected ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t people = argc > 1 ? std::stoul(argv[1]) : 20000;
    return run(people);
}

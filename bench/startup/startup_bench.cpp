// Time from exec to the start page's load-finished, and the memory of the
// whole process tree after it, for one start of either
//   program  the program's own start-up (settings, shell session, menus,
//            command table, main window), as the program runs it, minus only
//            the D-Bus single-instance registration; or
//   floor    a plain WebKitGTK window showing the same page, served the same
//            way: the least this engine needs for it.
// One start per process; bench/startup/run.sh alternates the two under a
// virtual display and prints the medians. Prints one line of key=value.
//
//   bench_startup program|floor [--exec-realtime SECONDS]
//
// --exec-realtime is the wall-clock time just before exec (bash's
// $EPOCHREALTIME); without it the time counts from the process start time
// in /proc/self/stat, which comes in 10 ms steps.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "app/local_pages.hpp"
#include "app/startup.hpp"
#include "process_tree.hpp"
#include "shell/application.hpp"
#include "shell/bare_window.hpp"
#include "app/window_labels.hpp"

namespace {

using namespace std::chrono_literals;
using halvane::shell::window;

double realtime_seconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct load_mark {
    bool loaded = false;
    double ms_from_exec = 0;  // from --exec-realtime, or the stat start time
    double ms_from_stat = 0;  // always from the stat start time
    std::optional<double> exec_realtime;

    void operator()() {
        if (loaded) return;
        loaded = true;
        ms_from_stat = halvane::testing::ms_since_process_start();
        ms_from_exec = exec_realtime ? (realtime_seconds() - *exec_realtime) * 1000.0 : ms_from_stat;
    }
};

using evaluator = std::function<void(const std::string&, std::function<void(window::evaluation)>)>;

// Evaluates `body` in the page and waits for its answer.
std::optional<std::string> answer(const evaluator& evaluate, const std::string& body) {
    // Shared, since an answer may still come after this wait gave up.
    auto state = std::make_shared<std::optional<window::evaluation>>();
    evaluate(body, [state](window::evaluation value) { *state = std::move(value); });
    halvane::shell::iterate_until([&] { return state->has_value(); }, 5s);
    if (!*state || !**state) return std::nullopt;
    return ***state;
}

// Waits until the page's document says it is complete, then lets the main
// loop turn once more, so that what the load set going has been handed on.
// Returns what page it is, so that a run that measured an error page shows:
// its address, title and how many of its images loaded; empty when the page
// never completed.
std::string settle(const evaluator& evaluate) {
    const bool complete = halvane::shell::iterate_until(
        [&] { return answer(evaluate, "return document.readyState") == "\"complete\""; }, 30s);
    std::string page;
    if (complete)
        page = answer(evaluate,
                      "const images = [...document.images];"
                      "return [location.href, document.title.replace(/\\s/g, '_'),"
                      "  images.filter((i) => i.naturalWidth > 0).length + '/' + images.length].join('|')")
                   .value_or("?");
    int turns = 0;
    halvane::shell::iterate_until([&] { return turns++ > 0; }, 1s);
    return page;
}

void report(const char* mode, const load_mark& mark, const std::string& page) {
    long pss = 0, rss = 0, priv = 0;
    std::string names, helpers;
    const auto tree = halvane::testing::tree_memory(getpid());
    for (const auto& process : tree) {
        pss += process.pss_kib;
        rss += process.rss_kib;
        priv += process.private_kib;
        names += (names.empty() ? "" : ",") + process.name + ":" + std::to_string(process.pss_kib / 1024);
        // The helpers outlive this process briefly; the driver waits for them
        // before the next start, whose PSS would otherwise come out too small
        // (pages shared with them are counted partly against them).
        if (process.pid != getpid())
            helpers += (helpers.empty() ? "" : ",") + std::to_string(process.pid) + "/" +
                       std::to_string(halvane::testing::process_start_ticks(process.pid));
    }
    std::printf(
        "mode=%s load_ms=%.1f load_ms_stat=%.1f pss_kib=%ld rss_kib=%ld private_kib=%ld processes=%zu "
        "pss_mib_each=%s page=%s helpers=%s\n",
        mode, mark.ms_from_exec, mark.ms_from_stat, pss, rss, priv, tree.size(), names.c_str(), page.c_str(),
        helpers.empty() ? "-" : helpers.c_str());
    std::fflush(stdout);
}

int run_program(load_mark& mark) {
    halvane::shell::test_hooks hooks;
    hooks.load_finished = [&](const std::string& label) {
        if (label == halvane::app::main_window_label) mark();
    };
    auto session = halvane::shell::start_host_session(halvane::app::application_options(), std::move(hooks));
    if (!session) {
        std::fprintf(stderr, "cannot start: %s\n", session.error().c_str());
        return 1;
    }
    halvane::shell::host& host = (*session)->get();
    auto started = halvane::app::start(host);
    if (!started) {
        std::fprintf(stderr, "cannot start: %s\n", started.error().c_str());
        return 1;
    }
    if (!halvane::shell::iterate_until([&] { return mark.loaded; }, 60s)) {
        std::fprintf(stderr, "the start page did not finish loading\n");
        return 1;
    }
    const std::string settled = settle([&](const std::string& body, std::function<void(window::evaluation)> done) {
        if (window* main = host.find_window(halvane::app::main_window_label)) main->evaluate(body, std::move(done));
    });
    if (settled.empty()) std::fprintf(stderr, "the start page never said it was complete\n");
    report("program", mark, settled);
    session->reset();
    return settled.empty() ? 1 : 0;
}

int run_floor(load_mark& mark) {
    halvane::shell::bare_page page;
    page.scheme = std::string(halvane::app::local_scheme);
    page.assets = [](const std::string& path) { return halvane::app::local_asset_for(path); };
    page.url = std::string(halvane::app::start_page_url);
    page.inner_size = {1280, 820};  // the main window's first size
    auto view = halvane::shell::open_bare_web_view(std::move(page), [&] { mark(); });
    if (!view) {
        std::fprintf(stderr, "cannot start: %s\n", view.error().c_str());
        return 1;
    }
    if (!halvane::shell::iterate_until([&] { return mark.loaded; }, 60s)) {
        std::fprintf(stderr, "the start page did not finish loading\n");
        return 1;
    }
    const std::string settled = settle([&](const std::string& body, std::function<void(window::evaluation)> done) {
        (*view)->evaluate(body, std::move(done));
    });
    if (settled.empty()) std::fprintf(stderr, "the start page never said it was complete\n");
    report("floor", mark, settled);
    view->reset();
    return settled.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    load_mark mark;
    const std::string mode = argc > 1 ? argv[1] : "";
    for (int i = 2; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--exec-realtime") == 0) mark.exec_realtime = std::stod(argv[i + 1]);
    if (mode == "program") return run_program(mark);
    if (mode == "floor") return run_floor(mark);
    std::fprintf(stderr, "usage: %s program|floor [--exec-realtime SECONDS]\n", argv[0]);
    return 2;
}

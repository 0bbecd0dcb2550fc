// A welcome desk's label, 20 times: the time from the page's window.print()
// (with "Print without asking" on) to the job in the print server's queue
// and to the printer's file, beside `lp` of the same PDF on the same server
// in the same run. Prints the median and the worst of each; the goal is that
// the program adds under 200 ms to what `lp` takes.
//
// The queue and the file are watched on a thread of their own while the
// program's loop runs as it would.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "printing_fixture.hpp"

namespace halvane::testing {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr int rounds = 20;

struct timing {
    std::optional<double> queued;
    std::optional<double> printed;
};

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

struct figures {
    std::vector<double> values;
    void add(std::optional<double> v) {
        if (v) values.push_back(*v);
    }
    std::string text() {
        if (values.empty()) return "none";
        std::ranges::sort(values);
        const std::size_t n = values.size();
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        char line[96];
        std::snprintf(line, sizeof line, "median %6.1f ms   worst %6.1f ms   (%zu of %d)", median, values.back(), n,
                      rounds);
        return line;
    }
};

class print_bench : public printing_fixture {
protected:
    // Watches the printer's queue and file from `start` until both have the next job.
    timing watch(clock_type::time_point start, int jobs_before, std::filesystem::file_time_type file_before,
                 const std::function<void()>& send) {
        timing taken;
        std::atomic<bool> done = false;
        std::thread watcher([&] {
            while (clock_type::now() - start < 10s && !(taken.queued && taken.printed)) {
                if (!taken.queued && m_printers->jobs(print_server::labels) > jobs_before) taken.queued = ms_since(start);
                if (!taken.printed && m_printers->wait_for_output(print_server::labels, file_before, 0ms))
                    taken.printed = ms_since(start);
            }
            done = true;
        });
        send();
        wait_for([&] { return done.load(); }, 15s);
        watcher.join();
        return taken;
    }
};

TEST_F(print_bench, from_window_print_to_the_printer_beside_lp) {
    ASSERT_NO_FATAL_FAILURE(start_with({label_setup(), true}));
    ASSERT_NO_FATAL_FAILURE(show_in_main("https://app.halvane.test/pages/print_tag.html"));
    figures program_queued, program_printed, lp_queued, lp_printed;
    temp_folder copies{"halvane-bench-print"};
    const auto pdf = copies.path() / "tag.pdf";
    for (int round = 0; round < rounds; ++round) {
        const int jobs = m_printers->jobs(print_server::labels);
        const auto file = m_printers->output_time(print_server::labels);
        const auto start = clock_type::now();
        const auto program = watch(start, jobs, file, [&] { main_window()->run_script("window.print()"); });
        program_queued.add(program.queued);
        program_printed.add(program.printed);
        // The same PDF through lp.
        std::filesystem::copy_file(m_printers->output(print_server::labels), pdf,
                                   std::filesystem::copy_options::overwrite_existing);
        const int lp_jobs = m_printers->jobs(print_server::labels);
        const auto lp_file = m_printers->output_time(print_server::labels);
        const auto lp_start = clock_type::now();
        const auto by_lp = watch(lp_start, lp_jobs, lp_file, [&] {
            std::thread([&] { m_printers->run("lp -d " + std::string(print_server::labels) + " " + pdf.string() + " >/dev/null"); })
                .detach();
        });
        lp_queued.add(by_lp.queued);
        lp_printed.add(by_lp.printed);
        // More than 20 jobs a minute would ask: the rounds stay under it.
        wait_for([] { return false; }, 3s);
    }
    std::printf("A name tag (89 x 36 mm) on the tests' print server, %d rounds (goal: the program adds under 200 ms):\n"
                "  window.print() to the job in the queue:   %s\n"
                "  window.print() to the printer's file:     %s\n"
                "  lp of the same PDF to the job in the queue: %s\n"
                "  lp of the same PDF to the printer's file:   %s\n",
                rounds, program_queued.text().c_str(), program_printed.text().c_str(), lp_queued.text().c_str(),
                lp_printed.text().c_str());
}

}  // namespace
}  // namespace halvane::testing

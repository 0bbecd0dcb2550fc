/*
 * Turns a print server's answers into a yes or no for one job, and words the notices. Separately,
 * route_print weighs the window's role first, then the user's choice, the document's permission
 * and the rate. Nothing here sends or records a job: the caller asks print_rate::within beforehand
 * and reports each silent job through sent.
 */
#include "shell/printing.hpp"

#include <algorithm>

#include "shell/window_rules.hpp"

namespace halvane::shell {

printer_state cups_printer_state(std::string name, const std::function<std::string(std::string_view key)>& option) {
    printer_state printer;
    printer.found = true;
    printer.name = std::move(name);
    printer.description = option("printer-info");
    // 5 is "stopped": the queue holds its jobs until someone resumes it.
    printer.paused = option("printer-state") == "5";
    // Only an explicit "false" counts as rejecting; a missing value, answered as "", leaves the
    // printer accepting.
    printer.accepting_jobs = option("printer-is-accepting-jobs") != "false";
    // CUPS reports a printer that it cannot reach (unplugged, switched off)
    // with "offline-report" among its reasons; a driver may say "offline" or
    // "offline-error".
    const std::string reasons = option("printer-state-reasons");
    // The min turns "no more commas" into the end of the text: in "none,offline-report" the
    // reasons start at 0 and 5, then start becomes 20, past the size of 19, and the loop ends.
    for (std::size_t start = 0; start <= reasons.size();) {
        const auto end = std::min(reasons.find(',', start), reasons.size());
        const std::string_view reason = std::string_view(reasons).substr(start, end - start);
        if (reason == "offline" || reason.starts_with("offline-")) printer.offline = true;
        start = end + 1;
    }
    return printer;
}

bool can_print(const printer_state& printer) {
    return printer.found && !printer.paused && printer.accepting_jobs && !printer.offline;
}

std::string shown_name(const printer_state& printer) {
    if (!printer.description.empty()) return printer.description;
    if (!printer.name.empty()) return printer.name;
    return "The printer";
}

std::string not_available_notice(std::string_view printer) {
    return std::string(printer) + " is not available, so nothing was printed.";
}

std::string printed_notice(std::string_view printer) { return "Printed on " + std::string(printer) + "."; }

print_route route_print(window_role role, bool document_may, const print_choice& choice, bool within_rate) {
    if (!allowances_for(role).printing) return print_route::refuse;
    if (choice.without_asking && document_may && within_rate) return print_route::without_asking;
    return print_route::dialog;
}

// Jobs are recorded in time order, so dropping old ones from the front is enough. With 20 left, 20
// < 20 fails.
bool print_rate::within(clock::time_point now) {
    while (!m_sent.empty() && now - m_sent.front() >= std::chrono::minutes(1)) m_sent.pop_front();
    return static_cast<int>(m_sent.size()) < jobs_per_minute;
}

}  // namespace halvane::shell

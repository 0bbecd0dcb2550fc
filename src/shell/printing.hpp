// Printing a page without the print dialog, as the welcome desk prints its
// labels: the choice of printer and paper that the program keeps, the
// state a printer must be in to get a job, the notices that tell what
// happened, and the guard against a page that prints in a loop. Plain rules;
// the backend asks the print server and prints (gtk_printing.cpp).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "shell/window_options.hpp"

namespace halvane::shell {

// The printer and paper that pages print on, as the user chose them once for
// this computer, and whether the program's own pages print without asking.
struct print_choice {
    // The backend's own record of the printer and the paper (GTK's key file
    // of print settings and page setup); empty: none chosen, and the system's
    // default printer with its own paper is used.
    std::string setup{};
    bool without_asking = false;
    bool operator==(const print_choice&) const = default;
};

// A printer as the print server tells of it just before a job is sent.
struct printer_state {
    bool found = false;  // the server knows it (a default printer exists)
    bool paused = false;
    bool accepting_jobs = true;
    bool offline = false;  // the server reports it unplugged or switched off
    std::string name{};    // the queue's name
    std::string description{};
    bool operator==(const printer_state&) const = default;
};

// A printer as CUPS describes it, from the values of its "printer-state",
// "printer-is-accepting-jobs", "printer-state-reasons" and "printer-info"
// (`option` answers "" for one it lacks).
printer_state cups_printer_state(std::string name, const std::function<std::string(std::string_view key)>& option);

// Whether a job sent now would be printed: a paused queue keeps it for later,
// a rejecting or offline one loses it, and the print server does not say so
// to the page.
bool can_print(const printer_state& printer);
// How the notices name a printer: its description, else its queue's name.
std::string shown_name(const printer_state& printer);
std::string not_available_notice(std::string_view printer);
std::string printed_notice(std::string_view printer);
// How long "Printed on ..." stays; the other notice stays until dismissed.
inline constexpr std::chrono::seconds printed_notice_time{4};

// What a page's print request gets.
enum class print_route {
    refuse,          // nothing: the page may not print (an output)
    dialog,          // the print dialog, over the page's window
    without_asking,  // printed at once on the chosen printer and paper
};
// `document_may` is the program's answer for the document that asked (its
// own pages may print without asking, an outside page never); `within_rate`
// what the print_rate said.
print_route route_print(window_role role, bool document_may, const print_choice& choice, bool within_rate);

// A page that calls print() in a loop cannot flood the printer: more than
// `jobs_per_minute` jobs without asking within a minute, and the next asks.
class print_rate {
public:
    static constexpr int jobs_per_minute = 20;
    using clock = std::chrono::steady_clock;
    // Whether a job may go without asking now.
    bool within(clock::time_point now);
    // A job went without asking.
    void sent(clock::time_point now) { m_sent.push_back(now); }

private:
    std::deque<clock::time_point> m_sent;
};

}  // namespace halvane::shell

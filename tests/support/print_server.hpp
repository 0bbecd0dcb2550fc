// A print server for the tests that print: CUPS's own scheduler, run as a
// child process with a configuration, spool and socket of its own, as the
// print server of a church's computer would be. CUPS_SERVER points libcups,
// and so GTK's print backend in the program under test, at it.
//
// It has three printers made from one PPD that lists a label size
// (89 x 36 mm, "w252h102") and A4; each writes every job it prints to a PDF
// file of its own:
//   labels     the default, described as "Welcome Desk Labels"
//   paused     stopped: it keeps jobs and prints none
//   rejecting  accepts no job
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "temp_folder.hpp"

namespace halvane::testing {

// A printer with its 89 x 36 mm labels, as GTK's key file records the choice.
inline std::string label_setup(const std::string& printer = "labels") {
    return "[Print Settings]\nprinter=" + printer +
           "\n\n[Page Setup]\nPPDName=w252h102\nDisplayName=Label 89 x 36 mm\nWidth=88.9\nHeight=35.98\n"
           "MarginTop=0\nMarginBottom=0\nMarginLeft=0\nMarginRight=0\nOrientation=portrait\n";
}

class print_server {
public:
    // Starts the scheduler, makes the printers and points CUPS_SERVER at it;
    // throws when it does not start (is cups installed?).
    print_server();
    ~print_server();
    print_server(const print_server&) = delete;
    print_server& operator=(const print_server&) = delete;

    static constexpr const char* labels = "labels";
    static constexpr const char* labels_description = "Welcome Desk Labels";
    static constexpr const char* paused = "paused";
    static constexpr const char* rejecting = "rejecting";

    // The file into which the printer writes what it prints (the last job's).
    std::filesystem::path output(const std::string& printer) const;
    // How many jobs the printer's queue has seen, pending and done.
    int jobs(const std::string& printer) const;
    // Runs a CUPS command (lpadmin, lpstat, lp, cupsdisable...) against this
    // server and returns what it printed.
    std::string run(const std::string& command) const;
    // Waits until the printer's file holds a job that was not there when
    // `since` was taken (its size and time changed), up to the timeout.
    bool wait_for_output(const std::string& printer, std::filesystem::file_time_type since,
                         std::chrono::milliseconds timeout) const;
    // The time of the printer's file now, or the earliest time when it has none.
    std::filesystem::file_time_type output_time(const std::string& printer) const;
    // The text of the printer's file (pdftotext) and its pages' count and size.
    std::string output_text(const std::string& printer) const;
    std::string output_info(const std::string& printer) const;

    const std::string& socket() const { return m_socket; }

private:
    temp_folder m_folder{"halvane-cups"};
    std::string m_socket;
    pid_t m_pid = -1;
};

}  // namespace halvane::testing

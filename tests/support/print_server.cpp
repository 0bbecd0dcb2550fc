/*
 * Runs a CUPS scheduler out of a temporary folder and reads back what its printers wrote. The
 * constructor writes the configuration, forks cupsd, polls until it answers, then makes the queues
 * with CUPS's own command-line tools. Those tools and the later queue queries go through run(),
 * which aims a shell command at the folder's socket and so works before CUPS_SERVER is set for the
 * test process. A test takes output_time() before it prints, hands that to wait_for_output(), and
 * then reads the finished file with output_text() or output_info().
 */
#include "print_server.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app_fixture.hpp"
#include "stand_in.hpp"

namespace halvane::testing {

namespace {

// A label printer as small as CUPS takes: it prints PDF (cups-filters'
// pdftopdf sets the page size; the device gets the PDF as it is) on an
// 89 x 36 mm label or on A4, with no margins of its own.
constexpr const char* label_ppd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "HVLABEL.PPD"
*Manufacturer: "Halvane Tests"
*Product: "(Label File)"
*ModelName: "Halvane Test Label Printer"
*ShortNickName: "Halvane Test Label Printer"
*NickName: "Halvane Test Label Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: w252h102
*PageSize w252h102/Label 89 x 36 mm: "<</PageSize[252 102]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: w252h102
*PageRegion w252h102/Label 89 x 36 mm: "<</PageSize[252 102]>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: w252h102
*ImageableArea w252h102/Label 89 x 36 mm: "0 0 252 102"
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: w252h102
*PaperDimension w252h102/Label 89 x 36 mm: "252 102"
*PaperDimension A4/A4: "595 842"
)ppd";

}  // namespace

print_server::print_server() {
    const std::filesystem::path root = m_folder.path();
    // The filters run as the scheduler's user, which must reach the folder.
    ::chmod(root.c_str(), 0755);
    for (const char* sub : {"spool", "cache", "state", "log", "out", "ppd"}) std::filesystem::create_directory(root / sub);
    // Kept out of the loop because it needs the mode of a system's /tmp: filters that run as
    // another user write here too.
    std::filesystem::create_directory(root / "tmp");
    ::chmod((root / "tmp").c_str(), 01777);
    // An absolute path, which CUPS takes as a local socket both after Listen and in CUPS_SERVER,
    // so no port has to be found.
    m_socket = (root / "cups.sock").string();
    write_file(root / "cupsd.conf", "Listen " + m_socket +
                                        "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    // Run by root, the scheduler runs the filters as lp; run by anyone
    // else, as that user.
    const bool root_user = ::geteuid() == 0;
    // CUPS refuses file: devices unless this is on, and the printers made below all print to one.
    std::string files = "FileDevice Yes\n";
    if (root_user) files += "User lp\nGroup lp\nSystemGroup root\n";
    // The empty name joins to the folder itself, so ServerRoot is the root. Only the first element
    // spells out std::pair; the bare braces after it take their type from it.
    for (const auto& [key, sub] : {std::pair{"ServerRoot", ""}, {"RequestRoot", "spool"}, {"CacheDir", "cache"},
                                   {"StateDir", "state"}, {"TempDir", "tmp"}})
        files += std::string(key) + " " + (root / sub).string() + "\n";
    for (const auto& [key, name] : {std::pair{"AccessLog", "access_log"}, {"ErrorLog", "error_log"},
                                    {"PageLog", "page_log"}})
        files += std::string(key) + " " + (root / "log" / name).string() + "\n";
    write_file(root / "cups-files.conf", files);
    write_file(root / "label.ppd", label_ppd);

    const std::string conf = (root / "cupsd.conf").string();
    const std::string files_conf = (root / "cups-files.conf").string();
    // Read before the fork: a child that asked later could already see the process that adopted
    // it, and end_with_parent could not tell that the test had died.
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        end_with_parent(parent);
        // With -f the scheduler stays in the foreground, so m_pid remains its process for the
        // polling below and for the destructor's signal.
        execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files_conf.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when the exec fails. _exit leaves out the exit handlers and buffered output
        // that the child copied from the test.
        _exit(127);
    }
    if (m_pid < 0) throw std::runtime_error("cannot start the print server");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (run("lpstat -r 2>/dev/null").find("is running") == std::string::npos) {
        // waitpid gives 0 while the child runs and something else once it has ended, so a missing
        // cupsd ends the wait at once and not after ten seconds.
        if (std::chrono::steady_clock::now() > deadline || waitpid(m_pid, nullptr, WNOHANG) != 0)
            throw std::runtime_error("the print server did not start (is cups installed?)");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string ppd = (root / "label.ppd").string();
    for (const char* printer : {labels, paused, rejecting}) {
        // run() returns text and no exit status, so the echoed word after && is the sign of
        // success, and 2>&1 brings lpadmin's complaint into the exception. The printer is compared
        // as a std::string to compare text, not pointers.
        const std::string made =
            run(std::string("lpadmin -p ") + printer + " -E -v file://" + output(printer).string() + " -P " + ppd +
                " -D '" + (printer == std::string(labels) ? labels_description : printer) + "' 2>&1 && echo made");
        if (made.find("made") == std::string::npos) throw std::runtime_error("cannot make the printer " + std::string(printer) + ": " + made);
    }
    // The -E above left all three queues enabled and accepting, so two are now set back:
    // cupsdisable stops the printing while jobs still enter the queue, cupsreject turns new jobs
    // away.
    run(std::string("lpadmin -d ") + labels + " && cupsdisable " + paused + " && cupsreject " + rejecting);
    // Set last: when the constructor throws, no destructor runs to unset it.
    setenv("CUPS_SERVER", m_socket.c_str(), 1);
}

print_server::~print_server() {
    unsetenv("CUPS_SERVER");
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        // Members are destroyed after this body, so the scheduler has ended before m_folder goes.
        waitpid(m_pid, nullptr, 0);
    }
}

std::string print_server::run(const std::string& command) const {
    // Exported, not put in front of the command, so that it holds for every part of a chain such
    // as "lpadmin ... && cupsdisable ...".
    return command_output("export CUPS_SERVER=" + m_socket + "; " + command);
}

std::filesystem::path print_server::output(const std::string& printer) const {
    return m_folder.path() / "out" / (printer + ".pdf");
}

int print_server::jobs(const std::string& printer) const {
    // "-W all" adds the finished jobs, which lpstat -o alone leaves out. Each job's line starts
    // with its id, so lines starting "labels-1" and "labels-2" count as 2.
    std::istringstream lines(run("lpstat -W all -o " + printer + " 2>/dev/null"));
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(printer + "-")) ++count;
    return count;
}

std::filesystem::file_time_type print_server::output_time(const std::string& printer) const {
    std::error_code failed;
    const auto time = std::filesystem::last_write_time(output(printer), failed);
    // A printer that has not printed yet gives min(), which differs from the time of its first
    // file, so wait_for_output() notices the first job as well.
    return failed ? std::filesystem::file_time_type::min() : time;
}

bool print_server::wait_for_output(const std::string& printer, std::filesystem::file_time_type since,
                                   std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // file_size returns the largest value on an error, which would pass the test for more than
        // 0; hence the check of `failed` after it. lpstat comes last, so it is started only once
        // the file has changed.
        std::error_code failed;
        // A new time on the file: the job is being written, and it is all
        // there once the queue has nothing left.
        if (output_time(printer) != since && std::filesystem::file_size(output(printer), failed) > 0 && !failed &&
            run("lpstat -o " + printer + " 2>/dev/null").empty())
            return true;
        // Checked after the look at the file, so even a timeout of zero looks once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string print_server::output_text(const std::string& printer) const {
    // The "-" sends the text to standard output. With 2>&1 a missing or broken file gives the
    // tool's error message as the text.
    return command_output("pdftotext -layout " + output(printer).string() + " - 2>&1");
}

std::string print_server::output_info(const std::string& printer) const {
    return command_output("pdfinfo " + output(printer).string() + " 2>&1");
}

}  // namespace halvane::testing

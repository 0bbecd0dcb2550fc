// The hand-over from the running version to a newly installed one. The new
// program is written beside the old one (a side file), and once the old
// process has shut down it is started from there as a process group of its
// own. It takes the old program's place only when it reports that its main
// window has shown its first page; a version that ends first, or does not
// report in time, is ended and removed, and the old program starts again.
//
// The report is a contract between releases: every version, once its main
// window has shown its first page, writes `update-started` in the data
// folder: {"pid":<its process id>,"version":"<its version>"}.
//
// So is the trial record: for the length of a trial the old process holds a
// lock (flock) on `update-trial` in the data folder, which names the side
// file: {"side_file":"<its name>"}. A version that runs from that side file
// and has reported, and then finds the lock free (the old process was ended
// before it could rename the new one into place), renames itself into place.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::update {

using namespace std::chrono_literals;

// A verified release written beside the installed program, waiting for its trial.
struct trial {
    std::filesystem::path program;    // the installed program; it stays until the trial succeeds
    std::filesystem::path side_file;  // the new version
    std::string version;              // the new version's
};

// For tests: shorter limits, and a look at each step as it begins. The
// program leaves them as they are.
struct handover_seams {
    // How long the new version has to report.
    std::chrono::milliseconds report_limit = 60s;
    // How long the engine's processes of the old one may take to end.
    std::chrono::milliseconds engine_limit = 15s;
    // "engines gone", "new version started", "reported", "in place",
    // "not started", "side file removed".
    std::function<void(std::string_view step, pid_t new_version)> at_step;
};

inline constexpr std::string_view started_record_name = "update-started";
inline constexpr std::string_view refused_record_name = "update-refused";
inline constexpr std::string_view trial_record_name = "update-trial";

// Writes this process's report (see above).
void report_started(const std::filesystem::path& data_folder, std::string_view version);

// Whether a program file's name is that of a side file of `program`'s.
bool is_side_file_of(const std::filesystem::path& program, const std::filesystem::path& file);

// The program whose side file `file` is by its name, if it is one.
std::optional<std::filesystem::path> program_of_side_file(const std::filesystem::path& file);

// For this process, running from `running`, which may be a version on its
// trial. Once it has reported and the old process has gone without renaming
// it into place, it renames `running` over the program itself.
enum class placement {
    look_again,     // on its trial: not reported yet, or the old process still holds the lock
    settled,        // not on a trial, or in place by the old process, or left to it
    placed_itself,  // renamed into place just now
};
placement place_left_trial(const std::filesystem::path& running, const std::filesystem::path& data_folder,
                           std::string_view version);

// Removes the side files that a power cut or a kill left beside `program`,
// `running` (the running program's own file) excepted.
void remove_side_files(const std::filesystem::path& program, const std::filesystem::path& running);

// A version that did not start on this computer: it is not offered again.
// `told` once the user has heard of it.
struct refused_release {
    std::string version;
    std::string put_back;  // the version that was put back
    bool told = false;
};
std::optional<refused_release> read_refused(const std::filesystem::path& record);
std::optional<std::string> write_refused(const std::filesystem::path& record, const refused_release& refused);

// "Halvane 1.4.0 could not start on this computer, so 1.3.0 was put back."
std::string not_started_message(const refused_release& refused);

// Whether a process below this one is left (the engine's); reaps those that
// have ended. The engine's processes end only while the main loop runs, so
// the program runs it until this is false (at most `engine_limit`) before
// the trial.
bool child_processes_left();

enum class trial_outcome {
    in_place,  // the new version runs and has taken the program's place
    put_back,  // it was ended and removed; the old program is to start again
};

// Starts the side file with `arguments`, waits for its report and puts it in
// place, or ends it, removes it, records it as refused and logs
// "[update] <new> did not start, so Halvane <old> was put back". The old
// process has shut down before this (windows, services, its bus name, and
// its engine's processes, as far as they ended in time).
trial_outcome run_trial(const trial& offered, const std::vector<std::string>& arguments,
                        const std::filesystem::path& data_folder, std::string_view running_version,
                        const handover_seams& seams = {},
                        const std::function<void(const std::string&)>& log = {});

}  // namespace halvane::update

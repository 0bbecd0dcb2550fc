// Decompressing, checking and installing a verified package over the
// program file: at every moment the path holds the whole old or the whole new
// program.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "files/replace_file.hpp"
#include "test_package.hpp"
#include "update/gunzip.hpp"
#include "update/manifest.hpp"
#include "update/program_check.hpp"
#include "update/updater.hpp"
#include "without_permission_override.hpp"
#include "temp_folder.hpp"

namespace halvane::update {
namespace {

using namespace std::chrono_literals;
using testing::gzip;
using testing::tiny_program;

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class accept_libraries final : public library_check {
public:
    std::expected<void, std::string> check(const std::filesystem::path& program, const std::string&,
                                           std::stop_token) const override {
        // Reads the file during the call, not afterwards, so a test can compare what the check was
        // given with the complete new program. The member is mutable because check() is const.
        seen_whole = slurp(program);
        return {};
    }
    mutable std::string seen_whole;
};

class refuse_libraries final : public library_check {
public:
    std::expected<void, std::string> check(const std::filesystem::path&, const std::string&,
                                           std::stop_token) const override {
        return std::unexpected(std::string("the update needs libraries that are not installed: libgone.so.1"));
    }
};

// Fails one call of the file system with an errno, as a full disk or a
// failing device would.
class failing_files final : public files::posix_file_system {
public:
    // Both ways of opening a file count as `open`, so a case holds whichever of them the install
    // uses.
    enum class step { open, write, fsync, close, rename };
    failing_files(step at, int error) : m_at(at), m_error(error) {}
    int open_for_writing(const char* path, mode_t mode) const override {
        return fail(step::open) ? -1 : posix_file_system::open_for_writing(path, mode);
    }
    int create_new(const char* path, mode_t mode) const override {
        return fail(step::open) ? -1 : posix_file_system::create_new(path, mode);
    }
    ssize_t write(int fd, const void* data, std::size_t size) const override {
        // Half of the bytes go out first, as a disk that fills up would take them.
        if (m_at == step::write && !m_half_written) {
            // The caller first sees a short count, not an error, and has to write again; that
            // second call fails with the errno. The flag is never reset, so each case needs a new
            // object.
            m_half_written = true;
            return posix_file_system::write(fd, data, size / 2);
        }
        return fail(step::write) ? -1 : posix_file_system::write(fd, data, size);
    }
    int fsync(int fd) const override { return fail(step::fsync) ? -1 : posix_file_system::fsync(fd); }
    int close(int fd) const override {
        // The real close comes first, so the descriptor is released even when the call reports
        // failure. It also keeps the real call from overwriting the errno that fail() sets.
        const int closed = posix_file_system::close(fd);
        return fail(step::close) ? -1 : closed;
    }
    int rename(const char* from, const char* to) const override {
        return fail(step::rename) ? -1 : posix_file_system::rename(from, to);
    }

private:
    bool fail(step s) const {
        if (s != m_at) return false;
        // A failing call must leave its reason in errno, since the install takes its message from
        // there: ENOSPC becomes "No space left on device".
        errno = m_error;
        return true;
    }
    step m_at;
    int m_error;
    mutable bool m_half_written = false;
};

// Someone who can write to the program's folder and wins the race once: just
// before the temporary file is opened, a link to another file of the user's
// appears under its name.
class planting_files final : public files::posix_file_system {
public:
    explicit planting_files(std::filesystem::path victim) : m_victim(std::move(victim)) {}
    int open_for_writing(const char* path, mode_t mode) const override {
        plant(path);
        return posix_file_system::open_for_writing(path, mode);
    }
    int create_new(const char* path, mode_t mode) const override {
        plant(path);
        return posix_file_system::create_new(path, mode);
    }
    mutable std::filesystem::path planted;

private:
    void plant(const char* path) const {
        // The recorded path doubles as the flag for "already done". Only the first opened name
        // gets a link; a later attempt under another name finds its place free.
        if (!planted.empty()) return;
        planted = path;
        std::filesystem::create_symlink(m_victim, planted);
    }
    std::filesystem::path m_victim;
};

class install_test : public ::testing::Test {
protected:
    // A fresh folder each time: a test below sets the fixture up again for each row.
    void SetUp() override {
        // emplace() destroys an earlier folder before making the new one, so nothing carries over
        // from row to row.
        m_folder = m_made.emplace("halvane-update").path();
        m_program = m_folder / "halvane";
        std::ofstream(m_program, std::ios::binary) << m_old;
        ::chmod(m_program.c_str(), 0751);
    }
    void TearDown() override { m_made.reset(); }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        // The iterator skips only "." and "..", so a hidden temporary file such as
        // ".halvane.update-..." is listed too. Comparing with the single name "halvane" therefore
        // proves that nothing was left behind.
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            found.push_back(entry.path().filename().string());
        return found;
    }
    mode_t mode() const {
        struct stat info {};
        ::stat(m_program.c_str(), &info);
        // Keeps the permission, set-id and sticky bits and drops the file type, so the result
        // compares directly with a value such as 0751.
        return info.st_mode & 07777;
    }

    std::optional<halvane::testing::temp_folder> m_made;
    std::filesystem::path m_folder, m_program;
    const std::string m_old = tiny_program("old program");
    // The filler makes the new program far longer than the old one, so a partly written file
    // cannot pass for either of them.
    const std::string m_new = tiny_program(std::string(300000, 'n') + "new program");
};

TEST_F(install_test, puts_the_new_program_in_place_with_the_old_mode) {
    accept_libraries libraries;
    const auto installed = install_program(files::system_file_system(), libraries, m_program, gzip(m_new));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(slurp(m_program), m_new);
    EXPECT_EQ(mode(), 0751u);
    // The libraries were asked about the complete new file before it took the old one's place.
    EXPECT_EQ(libraries.seen_whole, m_new);
    EXPECT_EQ(names(), std::vector<std::string>{"halvane"});
}

TEST_F(install_test, a_link_planted_in_the_temporary_files_place_is_neither_followed_nor_replaced) {
    const halvane::testing::temp_folder made("halvane-victim");
    const std::filesystem::path& elsewhere = made.path();
    const auto victim = elsewhere / "notes.txt";
    std::ofstream(victim) << "the user's notes";
    // The link will point at the notes file, outside the program's folder. Opening the name
    // without insisting on a new file would follow the link and overwrite the notes.
    planting_files files(victim);
    accept_libraries libraries;
    const auto installed = install_program(files, libraries, m_program, gzip(m_new));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(slurp(victim) == "the user's notes") << "the update was written through the link";
    // Had the link itself been renamed into place, the program path would now be a link to the
    // notes.
    EXPECT_FALSE(std::filesystem::is_symlink(m_program));
    EXPECT_EQ(slurp(m_program), m_new);
    // The planted link is left where it is; it was never ours.
    EXPECT_TRUE(std::filesystem::is_symlink(files.planted));
    EXPECT_TRUE(files.planted.filename().string().starts_with(".halvane.update-")) << files.planted;
}

TEST_F(install_test, the_new_program_never_gets_set_id_bits_or_write_permission_for_others) {
    struct row {
        mode_t old_mode, new_mode;
    };
    // The new mode is the old one without the set-id bits and without write permission for group
    // and others. 06775 loses 06000 and 0020 and becomes 0755; 0722 loses 0022 and becomes 0700.
    const row rows[] = {
        {0751, 0751}, {0700, 0700}, {04755, 0755}, {02755, 0755}, {06775, 0755}, {0777, 0755}, {0722, 0700},
    };
    accept_libraries libraries;
    for (const auto& r : rows) {
        // The mode is set after the bytes are written, because Linux clears set-id bits when an
        // unprivileged process writes to a file. In the other order the 04755 row could start out
        // as 0755 and prove nothing.
        std::ofstream(m_program, std::ios::binary | std::ios::trunc) << m_old;
        ASSERT_EQ(::chmod(m_program.c_str(), r.old_mode), 0);
        const auto installed = install_program(files::system_file_system(), libraries, m_program, gzip(m_new));
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(mode(), r.new_mode) << std::oct << "from 0" << r.old_mode << ": 0" << mode();
    }
}

TEST_F(install_test, a_failure_at_any_step_leaves_the_old_program_byte_for_byte) {
    struct failure {
        const char* name;
        failing_files::step at;
        int error;
        const char* text;
    };
    // One row for each system call between creating the temporary file and putting it in place.
    // The rows share one folder without a new SetUp(), which works because each failure has to
    // leave it exactly as it was.
    const failure cases[] = {
        {"creating the new file", failing_files::step::open, EACCES, "Permission denied"},
        {"writing it", failing_files::step::write, ENOSPC, "No space left on device"},
        {"flushing it", failing_files::step::fsync, EIO, "Input/output error"},
        {"closing it", failing_files::step::close, EIO, "Input/output error"},
        {"renaming it over the old one", failing_files::step::rename, EXDEV, "Invalid cross-device link"},
    };
    accept_libraries libraries;
    for (const auto& c : cases) {
        failing_files broken(c.at, c.error);
        const auto installed = install_program(broken, libraries, m_program, gzip(m_new));
        ASSERT_FALSE(installed) << c.name;
        // The error is the system's bare text, with no path or step added.
        EXPECT_EQ(installed.error(), c.text) << c.name;
        EXPECT_EQ(slurp(m_program), m_old) << c.name;
        EXPECT_EQ(mode(), 0751u) << c.name;
        EXPECT_EQ(names(), std::vector<std::string>{"halvane"}) << c.name << ": the half-written file is left";
    }
}

TEST_F(install_test, refuses_packages_that_cannot_run_here_before_touching_the_program) {
    std::string arm = tiny_program("arm");
    // Changes the processor by one byte: e_machine is two bytes, low byte first here, and
    // EM_AARCH64 is 183, which fits in the low one. The rest of the header stays valid, so nothing
    // but the processor can cause the refusal.
    arm[offsetof(Elf64_Ehdr, e_machine)] = static_cast<char>(EM_AARCH64);
    std::string too_big_bomb = gzip(std::string(3u << 20, '\0'));
    struct refusal {
        const char* name;
        std::string package;
        const char* error;
    };
    const std::string whole = gzip(m_new);
    // The first three packages fail while unpacking. The last two unpack well and fail at the
    // program check, which is why their message differs. "trailing bytes" is a complete gzip file
    // plus one byte, so the end of the compressed data must also be the end of the package.
    const refusal cases[] = {
        {"not gzip", m_new, "the update package is not a complete gzip file"},
        {"cut short", whole.substr(0, whole.size() / 2), "the update package is not a complete gzip file"},
        {"trailing bytes", whole + "x", "the update package is not a complete gzip file"},
        {"a text file", gzip("#!/bin/sh\necho hi\n"), "the update is not a program for this computer"},
        {"another processor", gzip(arm), "the update is not a program for this computer"},
    };
    accept_libraries libraries;
    for (const auto& c : cases) {
        const auto installed = install_program(files::system_file_system(), libraries, m_program, c.package);
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error(), c.error) << c.name;
        EXPECT_EQ(slurp(m_program), m_old) << c.name;
    }
    // The library check runs on the new file already written to disk, so this refusal comes later
    // than those above and has a temporary file to remove. The list of names below shows that it
    // is gone.
    refuse_libraries missing;
    const auto refused = install_program(files::system_file_system(), missing, m_program, whole);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the update needs libraries that are not installed: libgone.so.1");
    EXPECT_EQ(slurp(m_program), m_old);
    EXPECT_EQ(names(), std::vector<std::string>{"halvane"});
}

TEST_F(install_test, a_folder_the_user_cannot_write_fails_with_the_systems_text) {
    // Root may write to a folder whatever its mode says, so with root's privileges in force the
    // 0555 below would stop nothing.
    halvane::testing::without_permission_override as_a_user;
    ::chmod(m_folder.c_str(), 0555);
    accept_libraries libraries;
    const auto installed = install_program(files::system_file_system(), libraries, m_program, gzip(m_new));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "Permission denied");
    EXPECT_EQ(slurp(m_program), m_old);
}

TEST_F(install_test, only_a_program_and_folder_that_no_one_else_can_change_may_be_replaced) {
    struct row {
        const char* name;
        // Runs after the fixture has been set up afresh for the row, so it starts from a regular
        // file with mode 0751 in a folder of the user's own.
        std::function<bool()> arrange;  // false: cannot be arranged here
        std::string refusal;            // empty: allowed; {} stands for the folder's path
    };
    // Giving a file to another user takes root. For anyone else the two ownership rows return
    // false from arrange() and are reported as not tried, not as failed.
    const bool root = ::geteuid() == 0;
    const row rows[] = {
        {"the user's own program in the user's own folder", [] { return true; }, ""},
        {"a program the group may write", [this] { return ::chmod(m_program.c_str(), 0775) == 0; },
         "{}/halvane can be written by other users"},
        {"a program anyone may write", [this] { return ::chmod(m_program.c_str(), 0757) == 0; },
         "{}/halvane can be written by other users"},
        {"a folder the group may write", [this] { return ::chmod(m_folder.c_str(), 0775) == 0; },
         "{} can be written by other users"},
        {"a folder anyone may write, as /tmp", [this] { return ::chmod(m_folder.c_str(), 01777) == 0; },
         "{} can be written by other users"},
        {"a program of another user", [this, root] { return root && ::chown(m_program.c_str(), 65534, 65534) == 0; },
         "{}/halvane belongs to another user"},
        {"a folder of another user, as /usr/local/bin is",
         [this, root] { return root && ::chown(m_folder.c_str(), 65534, 65534) == 0; }, "{} belongs to another user"},
        {"a program that is a link",
         [this] {
             std::filesystem::rename(m_program, m_folder / "real");
             // The target is relative, so it resolves to "real" beside the link. The program is
             // still reachable through its path, and the refusal is about the link itself.
             std::filesystem::create_symlink("real", m_program);
             return true;
         },
         "{}/halvane is not a regular file"},
        {"a program that has gone", [this] { return std::filesystem::remove(m_program); },
         "{}/halvane: No such file or directory"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows change owners, modes and names, so each gets a new folder. The framework has
        // already called SetUp() once and calls TearDown() once more at the end; resetting an
        // empty or a filled m_made are both fine.
        TearDown();
        SetUp();
        if (!r.arrange()) {
            std::printf("not tried here (needs root): %s\n", r.name);
            continue;
        }
        const auto allowed = check_install_place(m_program);
        if (r.refusal.empty()) {
            EXPECT_TRUE(allowed) << allowed.error();
            continue;
        }
        ASSERT_FALSE(allowed);
        std::string expected = r.refusal;
        // The folder's name differs on each run, so it is filled in here: "{} can be written by
        // other users" becomes the folder's path followed by that text. Each refusal that is not
        // empty must contain "{}", or find() returns npos and replace() throws.
        expected.replace(expected.find("{}"), 2, m_folder.string());
        EXPECT_EQ(allowed.error(), expected);
    }
    // A folder that the user cannot write to.
    TearDown();
    SetUp();
    halvane::testing::without_permission_override as_a_user;
    ::chmod(m_folder.c_str(), 0555);
    const auto read_only = check_install_place(m_program);
    ASSERT_FALSE(read_only);
    // The folder is named, not the program: replacing a file by rename needs write permission on
    // its folder, and the program's own mode has no say in it.
    EXPECT_EQ(read_only.error(), m_folder.string() + ": Permission denied");
}

TEST(gunzip_test, stops_at_the_bound_while_decompressing) {
    const std::string zeros(2u << 20, '\0');
    const std::string packed = gzip(zeros);
    // Two mebibytes of zeros pack into under 10000 bytes, so the size of a package says little
    // about what comes out. The bound has to be applied to the output as it grows.
    EXPECT_LT(packed.size(), 10000u);
    // The bound is inclusive: 2097152 bytes pass with a bound of 2097152 and are refused with
    // 2097151. On an error value_or() supplies a text that cannot match, so the test fails with a
    // message instead of throwing.
    EXPECT_EQ(gunzip(packed, zeros.size()).value_or("short"), zeros);
    const auto refused = gunzip(packed, zeros.size() - 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the update package decompresses to more than the program may be");
    EXPECT_FALSE(gunzip("", 100));
    // The gzip format allows several members in a row, and many tools join their contents. Here a
    // second member is refused like any other bytes after the first.
    EXPECT_FALSE(gunzip(gzip("one") + gzip("two"), 100)) << "a second member";
}

TEST(program_check_test, this_test_program_runs_here_and_a_copy_needing_a_missing_library_does_not) {
    // The running test binary serves as a real program whose libraries are known to be present,
    // since it could not have started without them.
    const std::string self = slurp("/proc/self/exe");
    const auto interpreter = check_executable(self);
    ASSERT_TRUE(interpreter) << interpreter.error();
    EXPECT_FALSE(interpreter->empty());
    EXPECT_EQ(running_loader(), *interpreter);
    loader_library_check loader;
    // The empty braces make a stop token with no source behind it, so no stop can ever be
    // requested.
    EXPECT_TRUE(loader.check("/proc/self/exe", *interpreter, {}));

    // The same program asking for a library under a name nothing has.
    std::string broken = self;
    const auto at = broken.find("libsodium.so.");
    ASSERT_NE(at, std::string::npos);
    // Both names are nine characters long, so each offset in the file stays true and the header
    // check still passes. A longer or shorter name would shift what follows it and break the
    // program in another way.
    broken.replace(at, 9, "libnone12");
    const halvane::testing::temp_folder made("halvane-loader");
    const std::filesystem::path& folder = made.path();
    std::ofstream(folder / "program", std::ios::binary) << broken;
    const auto refused = loader.check(folder / "program", *interpreter, {});
    ASSERT_FALSE(refused);
    // Only the beginning is compared, since the version number after ".so." depends on the
    // libsodium this test was linked with.
    EXPECT_TRUE(refused.error().starts_with("the update needs libraries that are not installed: libnone12.so."))
        << refused.error();
    EXPECT_FALSE(loader.check(folder / "program", "/lib/no-such-loader.so", {}));
}

// A folder with a stand-in "loader": a shell script that notes its process
// id, then does what `body` says.
class loader_test : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(m_program, std::ios::binary) << tiny_program("x"); }
    std::string make_loader(const std::string& body) {
        // The id is written before the body runs, so the file "pid" is proof that the script was
        // started. A body beginning with exec keeps the same process id, so ending that id also
        // ends the sleep.
        std::ofstream(m_loader) << "#!/bin/sh\necho $$ > " << (m_folder / "pid").string() << "\n" << body << "\n";
        ::chmod(m_loader.c_str(), 0755);
        return m_loader.string();
    }
    // The loader's process, once it has started.
    pid_t loader_process() {
        const auto text = files::read_file_bytes(m_folder / "pid");
        // The shell creates the file before echo fills it, so an empty file also means "not yet".
        // Zero stands for that, and callers must rule it out before using the id, because kill()
        // takes 0 as the caller's own process group.
        return text && !text->empty() ? static_cast<pid_t>(std::stol(*text)) : 0;
    }
    // Signal 0 delivers nothing and only asks whether the process exists. An ended child still
    // exists until its parent has waited for it, so this also shows that the check reaped the
    // loader.
    static bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

    halvane::testing::temp_folder m_made{"halvane-loader"};
    // The order of declaration matters: members are initialised in that order, and each path is
    // built from the one before it.
    const std::filesystem::path m_folder = m_made.path(), m_program = m_folder / "program",
                                m_loader = m_folder / "loader";
};

TEST_F(loader_test, a_package_that_names_another_loader_is_refused_without_running_it) {
    // This loader would succeed at once if it were run, so the refusal can come only from
    // comparing its path with the loader of the running program.
    const std::string other = make_loader("exit 0");
    const auto refused = loader_library_check().check(m_program, other, {});
    EXPECT_FALSE(std::filesystem::exists(m_folder / "pid")) << "the package's loader ran";
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "the update asks for the program loader " + other + " in place of this program's, " + running_loader());
}

TEST_F(loader_test, nothing_in_the_environment_reaches_the_loader) {
    // A copy of this program that needs a library under a name nothing has,
    // and a folder in LD_LIBRARY_PATH where a library of that name lies.
    std::string broken = slurp("/proc/self/exe");
    const auto at = broken.find("libsodium.so.");
    ASSERT_NE(at, std::string::npos);
    broken.replace(at, 9, "libnone12");
    std::ofstream(m_program, std::ios::binary | std::ios::trunc) << broken;
    // Library names in the file end with a zero byte, so this takes the whole name with its
    // version. `at` is still right after the replacement because the length did not change.
    const std::string soname = broken.substr(at, broken.find('\0', at) - at);
    std::string sodium;
    std::ifstream maps("/proc/self/maps");
    // Takes the path of the libsodium loaded in this process from its memory map, where the path
    // is the last field of a line. A copy under the invented name then gives the loader a real
    // library to find.
    for (std::string line; std::getline(maps, line) && sodium.empty();) {
        const auto path = line.find('/');
        if (path != std::string::npos && line.find("/libsodium.so.") != std::string::npos) sodium = line.substr(path);
    }
    ASSERT_FALSE(sodium.empty());
    std::filesystem::create_directory(m_folder / "lib");
    std::filesystem::copy_file(sodium, m_folder / "lib" / soname);
    const char* before = std::getenv("LD_LIBRARY_PATH");
    // Copied into a string, because setenv() may invalidate the pointer that getenv() returned.
    const std::string kept = before ? before : "";
    ::setenv("LD_LIBRARY_PATH", (m_folder / "lib").c_str(), 1);
    const auto refused = loader_library_check().check(m_program, running_loader(), {});
    // Restored before the first assertion, since a failing ASSERT leaves the test at once and
    // would pass the changed variable on to later tests. A variable that was unset is removed
    // again, not set to empty.
    if (before)
        ::setenv("LD_LIBRARY_PATH", kept.c_str(), 1);
    else
        ::unsetenv("LD_LIBRARY_PATH");
    ASSERT_FALSE(refused);
    // With LD_LIBRARY_PATH passed on, the loader would find the copy and accept the program. The
    // refusal shows that the variable did not get through.
    EXPECT_EQ(refused.error(), "the update needs libraries that are not installed: " + soname);
}

TEST_F(loader_test, a_loader_that_does_not_finish_is_ended_at_the_time_limit) {
    const std::string hanging = make_loader("exec sleep 30");
    // The script is given both as the expected loader and as the one the program asks for, so the
    // comparison of loaders passes and the script really runs. It would sleep 30 seconds against a
    // limit of half a second.
    const auto refused = loader_library_check(hanging, 500ms).check(m_program, hanging, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the program loader did not finish listing the update's libraries in time");
    const pid_t pid = loader_process();
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(gone(pid));
}

TEST_F(loader_test, a_stop_request_ends_the_loader_at_once) {
    const std::string hanging = make_loader("exec sleep 30");
    std::stop_source stop;
    std::atomic<bool> ended = false;
    std::expected<void, std::string> result;
    std::thread checking([&] {
        // The limit of 60 seconds lies far beyond the 10 second deadline below, so an early end
        // can come only from the stop request.
        result = loader_library_check(hanging, 60s).check(m_program, hanging, stop.get_token());
        ended = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (loader_process() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // Read before the stop is requested, so the stop meets a loader known to be running, unless
    // the deadline passed first and this is 0.
    const pid_t pid = loader_process();
    stop.request_stop();
    while (!ended && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended) << "the check went on after the stop request";
    // Joined before any ASSERT: leaving the test with a joinable thread would terminate the whole
    // process. After the join, `result` can be read without a race.
    checking.join();
    ASSERT_NE(pid, 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "the library check was stopped");
    EXPECT_TRUE(gone(pid));
}

TEST(program_check_test, refuses_headers_that_are_no_program_for_this_machine) {
    const std::string good = tiny_program("x");
    // Each bad header differs from the good one in a single byte, so a refusal can be put down to
    // that field.
    auto changed = [&](std::size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    EXPECT_TRUE(check_executable(good));
    // Forty bytes are less than the 64 of an ELF64 header, so the length must be checked before
    // any field is read. An e_phnum of 7 claims 7 * 56 = 392 bytes of program headers, which the
    // file must be long enough to hold.
    for (const std::string& bad : {std::string(), good.substr(0, 40), changed(0, 'X'), changed(EI_CLASS, ELFCLASS32),
                                   changed(EI_DATA, ELFDATA2MSB), changed(offsetof(Elf64_Ehdr, e_type), ET_REL),
                                   changed(offsetof(Elf64_Ehdr, e_type), ET_DYN),  // a library
                                   changed(offsetof(Elf64_Ehdr, e_phnum), 7)})     // headers past the end
        EXPECT_FALSE(check_executable(bad));
}

}  // namespace
}  // namespace halvane::update

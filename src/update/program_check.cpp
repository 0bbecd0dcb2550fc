#include "update/program_check.hpp"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "files/replace_file.hpp"

namespace halvane::update {
namespace {

#if defined(__x86_64__)
constexpr Elf64_Half this_machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half this_machine = EM_AARCH64;
#else
constexpr Elf64_Half this_machine = EM_NONE;
#endif

// A file descriptor, closed when the handle dies; false when none.
class fd_handle {
public:
    fd_handle() = default;
    explicit fd_handle(int fd) : m_fd(fd) {}
    fd_handle(fd_handle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    fd_handle& operator=(fd_handle&& other) noexcept {
        if (this != &other) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~fd_handle() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace

std::expected<std::string, std::string> check_executable(std::string_view bytes) {
    const std::unexpected<std::string> not_ours("the update is not a program for this computer");
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header) return not_ours;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_machine != this_machine ||
        (header.e_type != ET_EXEC && header.e_type != ET_DYN) || header.e_phentsize != sizeof(Elf64_Phdr))
        return not_ours;
    if (header.e_phoff > bytes.size() || header.e_phnum > (bytes.size() - header.e_phoff) / sizeof(Elf64_Phdr))
        return not_ours;
    std::string interpreter;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program_header;
        std::memcpy(&program_header, bytes.data() + header.e_phoff + i * sizeof program_header, sizeof program_header);
        if (program_header.p_type != PT_INTERP) continue;
        if (program_header.p_offset > bytes.size() ||
            program_header.p_filesz > bytes.size() - program_header.p_offset || program_header.p_filesz < 2)
            return not_ours;
        std::string_view path(bytes.data() + program_header.p_offset, program_header.p_filesz);
        if (path.back() != '\0') return not_ours;
        path.remove_suffix(1);
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return not_ours;
        interpreter = std::string(path);
    }
    // A position-independent file without an interpreter is a library, not a program.
    if (header.e_type == ET_DYN && interpreter.empty()) return not_ours;
    return interpreter;
}

std::string running_loader() {
    // The first object that the loader reports is the program itself.
    std::string loader;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            for (std::size_t i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_INTERP) continue;
                *static_cast<std::string*>(data) =
                    reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            }
            return 1;
        },
        &loader);
    return loader;
}

std::expected<void, std::string> loader_library_check::check(const std::filesystem::path& program,
                                                             const std::string& interpreter,
                                                             std::stop_token stop) const {
    if (interpreter.empty()) return {};  // statically linked: nothing to resolve
    // The interpreter comes from the package; any other program would run
    // here with the user's rights before the package is installed.
    if (interpreter != m_loader)
        return std::unexpected("the update asks for the program loader " + interpreter +
                               " in place of this program's, " + m_loader);
    if (::access(interpreter.c_str(), X_OK) != 0)
        return std::unexpected("the update needs the program loader " + interpreter + ", which is not here");
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(files::os_error_text(errno));
    fd_handle reader(out[0]);
    fd_handle writer(out[1]);
    // Becomes readable on a stop request.
    fd_handle stop_requested(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stop_requested) return std::unexpected(files::os_error_text(errno));
    std::stop_callback wake(stop, [&stop_requested] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stop_requested.get(), &one, sizeof one);
    });

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writer.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writer.get(), STDERR_FILENO);
    // A group of its own, so that ending it ends whatever it might start.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(interpreter.c_str()), const_cast<char*>("--list"),
                    const_cast<char*>(path.c_str()), nullptr};
    char* no_environment[] = {nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, interpreter.c_str(), &actions, &attributes, argv, no_environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    writer = fd_handle();
    if (spawned != 0) return std::unexpected(files::os_error_text(spawned));
    // Debian 12's <sys/pidfd.h> lacks the C linkage that C++ needs; the
    // system call itself is the same. A kernel without it leaves the handle empty.
    fd_handle exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    // Reads what the loader says until it ends, the time is up or a stop
    // request comes; in the last two cases its group is ended.
    const auto deadline = std::chrono::steady_clock::now() + m_limit;
    std::string listing;
    std::optional<std::string> cut_short;
    bool reading = true, running = true;
    while (running) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            cut_short = "the program loader did not finish listing the update's libraries in time";
            break;
        }
        // Without a process descriptor the end of the output stands for the end of the loader.
        if (!reading && !exited) break;
        pollfd watched[] = {{reading ? reader.get() : -1, POLLIN, 0},
                            {exited ? exited.get() : -1, POLLIN, 0},
                            {stop_requested.get(), POLLIN, 0}};
        if (::poll(watched, 3, static_cast<int>(std::min<std::int64_t>(left.count(), 60000))) < 0) {
            if (errno == EINTR) continue;
            cut_short = files::os_error_text(errno);
            break;
        }
        if (watched[2].revents != 0) {
            cut_short = "the library check was stopped";
            break;
        }
        if (watched[0].revents != 0) {
            char buffer[4096];
            const ssize_t got = ::read(reader.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0)
                reading = false;
            else if (listing.size() < (1u << 20))
                listing.append(buffer, static_cast<std::size_t>(got));
        }
        if (watched[1].revents != 0) running = false;
    }
    if (cut_short) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (cut_short) return std::unexpected(*cut_short);
    // Whatever the loader wrote just before it ended.
    if (reading) {
        ::fcntl(reader.get(), F_SETFL, O_NONBLOCK);
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(reader.get(), buffer, sizeof buffer)) > 0 && listing.size() < (1u << 20))
            listing.append(buffer, static_cast<std::size_t>(got));
    }
    // Each missing library is one line "libname.so => not found".
    std::string missing;
    for (std::size_t at = 0; (at = listing.find("=> not found", at)) != std::string::npos; at += 12) {
        const auto start = listing.rfind('\n', at);
        auto name = listing.substr(start == std::string::npos ? 0 : start + 1,
                                   at - (start == std::string::npos ? 0 : start + 1));
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        missing += (missing.empty() ? "" : ", ") + name;
    }
    // The loader itself stops at the first library it cannot open.
    constexpr std::string_view stopped = "error while loading shared libraries: ";
    if (const auto at = listing.find(stopped); missing.empty() && at != std::string::npos) {
        const auto name = at + stopped.size();
        missing = listing.substr(name, listing.find(':', name) - name);
    }
    if (!missing.empty()) return std::unexpected("the update needs libraries that are not installed: " + missing);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::unexpected(std::string("the program loader cannot load the update"));
    return {};
}

}  // namespace halvane::update

#include "update/program_check.hpp"

#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/replace_file.hpp"

extern char** environ;

namespace halvane::update {
namespace {

#if defined(__x86_64__)
constexpr Elf64_Half this_machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half this_machine = EM_AARCH64;
#else
constexpr Elf64_Half this_machine = EM_NONE;
#endif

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
        if (program_header.p_offset > bytes.size() || program_header.p_filesz > bytes.size() - program_header.p_offset ||
            program_header.p_filesz < 2)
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

std::expected<void, std::string> loader_library_check::check(const std::filesystem::path& program,
                                                             const std::string& interpreter) const {
    if (interpreter.empty()) return {};  // statically linked: nothing to resolve
    if (::access(interpreter.c_str(), X_OK) != 0)
        return std::unexpected("the update needs the program loader " + interpreter + ", which is not here");
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(files::os_error_text(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(interpreter.c_str()), const_cast<char*>("--list"),
                    const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, interpreter.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::unexpected(files::os_error_text(spawned));
    }
    std::string listing;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (listing.size() < (1u << 20)) listing.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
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

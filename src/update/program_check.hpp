// Whether a file can run here as this program: an ELF executable for this
// machine whose shared libraries all resolve on this computer.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

namespace halvane::update {

// Reads the ELF header and program headers in memory: 64-bit little-endian,
// this machine's processor, an executable (or a position-independent one
// with a program interpreter). Gives the interpreter's path, empty for a
// statically linked program.
std::expected<std::string, std::string> check_executable(std::string_view bytes);

// The program interpreter (the dynamic loader) that runs this program;
// empty when it is statically linked.
std::string running_loader();

// Asks whether every library that a program file needs is found here. A stop
// request ends the check at once, with an error.
class library_check {
public:
    virtual ~library_check() = default;
    virtual std::expected<void, std::string> check(const std::filesystem::path& program, const std::string& interpreter,
                                                   std::stop_token stop) const = 0;
};

// Asks the dynamic loader to list the libraries without running the program
// ("ld.so --list"); any "not found" refuses it. Only the loader that runs
// this program is ever started, so a package that names another is refused
// unasked. The loader gets no environment (nothing such as LD_PRELOAD,
// LD_AUDIT or LD_LIBRARY_PATH reaches it) and a time limit, after which it is
// ended, as it is on a stop request.
class loader_library_check final : public library_check {
public:
    loader_library_check() : loader_library_check(running_loader(), std::chrono::seconds(30)) {}
    // Another loader or time limit: for tests.
    loader_library_check(std::string loader, std::chrono::milliseconds limit)
        : m_loader(std::move(loader)), m_limit(limit) {}

    std::expected<void, std::string> check(const std::filesystem::path& program, const std::string& interpreter,
                                           std::stop_token stop) const override;

private:
    std::string m_loader;
    std::chrono::milliseconds m_limit;
};

}  // namespace halvane::update

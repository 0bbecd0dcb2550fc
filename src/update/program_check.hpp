// Whether a file can run here as this program: an ELF executable for this
// machine whose shared libraries all resolve on this computer.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace halvane::update {

// Reads the ELF header and program headers in memory: 64-bit little-endian,
// this machine's processor, an executable (or a position-independent one
// with a program interpreter). Gives the interpreter's path, empty for a
// statically linked program.
std::expected<std::string, std::string> check_executable(std::string_view bytes);

// Asks whether every library that a program file needs is found here.
class library_check {
public:
    virtual ~library_check() = default;
    virtual std::expected<void, std::string> check(const std::filesystem::path& program,
                                                   const std::string& interpreter) const = 0;
};

// Asks the program's own dynamic loader to list the libraries without
// running the program ("ld.so --list"); any "not found" refuses it.
class loader_library_check final : public library_check {
public:
    std::expected<void, std::string> check(const std::filesystem::path& program,
                                           const std::string& interpreter) const override;
};

}  // namespace halvane::update

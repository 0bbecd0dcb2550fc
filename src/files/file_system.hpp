// The few operating-system calls through which the program reads, replaces
// and deletes files, behind one small interface so that tests can make any
// single call fail and show that the former file survives, or make a file
// seem larger than it is, or grow while it is read.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace halvane::files {

// Each call keeps the POSIX convention: -1 with errno set on failure. A fake
// derives from posix_file_system and overrides only the call it wants to break.
class file_system {
public:
    virtual ~file_system() = default;

    // Creates or truncates a file for writing, with exactly the permission
    // bits `mode` whatever the umask or a former file of that name had;
    // returns its descriptor.
    virtual int open_for_writing(const char* path, mode_t mode) const = 0;
    // Creates a file that does not exist yet, for writing, with exactly the
    // permission bits `mode`; returns its descriptor. Fails with EEXIST when
    // anything has that name, a symbolic link included, which is never followed.
    virtual int create_new(const char* path, mode_t mode) const = 0;
    virtual ssize_t write(int fd, const void* data, std::size_t size) const = 0;
    virtual int fsync(int fd) const = 0;
    virtual int close(int fd) const = 0;
    virtual int rename(const char* from, const char* to) const = 0;
    virtual int unlink(const char* path) const = 0;
    // Opens a folder read-only so that it can be flushed with fsync.
    virtual int open_folder(const char* path) const = 0;
    // Opens a file read-only without waiting: a pipe put in a file's place
    // would otherwise hold the caller until a writer came.
    virtual int open_for_reading(const char* path) const = 0;
    virtual int fstat(int fd, struct stat* info) const = 0;
    virtual ssize_t read(int fd, void* data, std::size_t size) const = 0;
};

class posix_file_system : public file_system {
public:
    int open_for_writing(const char* path, mode_t mode) const override;
    int create_new(const char* path, mode_t mode) const override;
    ssize_t write(int fd, const void* data, std::size_t size) const override;
    int fsync(int fd) const override;
    int close(int fd) const override;
    int rename(const char* from, const char* to) const override;
    int unlink(const char* path) const override;
    int open_folder(const char* path) const override;
    int open_for_reading(const char* path) const override;
    int fstat(int fd, struct stat* info) const override;
    ssize_t read(int fd, void* data, std::size_t size) const override;
};

// The real file system, shared by every command of the program.
const file_system& system_file_system();

}  // namespace halvane::files

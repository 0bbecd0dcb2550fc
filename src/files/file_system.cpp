#include "files/file_system.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>

namespace halvane::files {

int posix_file_system::open_for_writing(const char* path, mode_t mode) const {
    // O_NONBLOCK changes nothing for a regular file, but turns a pipe left in
    // the temporary file's place into an error instead of an endless wait.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) return fd;
    // The umask may have taken bits away, and a temporary file left from
    // before keeps the mode it had; the bits are set here whatever came before.
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int posix_file_system::create_new(const char* path, mode_t mode) const {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return fd;
    // The umask may have taken bits away.
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(path);
        errno = error;
        return -1;
    }
    return fd;
}

ssize_t posix_file_system::write(int fd, const void* data, std::size_t size) const { return ::write(fd, data, size); }

int posix_file_system::fsync(int fd) const { return ::fsync(fd); }

int posix_file_system::close(int fd) const { return ::close(fd); }

int posix_file_system::rename(const char* from, const char* to) const { return ::rename(from, to); }

int posix_file_system::unlink(const char* path) const { return ::unlink(path); }

int posix_file_system::open_folder(const char* path) const { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int posix_file_system::open_for_reading(const char* path) const {
    return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

int posix_file_system::fstat(int fd, struct stat* info) const { return ::fstat(fd, info); }

ssize_t posix_file_system::read(int fd, void* data, std::size_t size) const { return ::read(fd, data, size); }

const file_system& system_file_system() {
    static const posix_file_system instance;
    return instance;
}

}  // namespace halvane::files

#include "install/install_files.hpp"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace halvane::install {

namespace {

// Closes a descriptor when it goes out of scope.
class unique_fd {
 public:
  explicit unique_fd(int fd) : m_fd(fd) {}
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() { reset(); }

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }

  // Closes now and reports whether the close succeeded, since a failed close
  // can be the first sign of a failed write.
  bool reset() {
    if (m_fd < 0) {
      return true;
    }
    const int result = ::close(m_fd);
    m_fd = -1;
    return result == 0;
  }

 private:
  int m_fd;
};

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A name beside the target that no other writer uses at the same moment:
// the process id tells processes apart and the counter tells threads apart.
std::filesystem::path temporary_path_for(const std::filesystem::path& file) {
  static std::atomic<unsigned> counter{0};
  const auto name = "." + file.filename().string() + "." + std::to_string(::getpid()) + "." +
                    std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
  return file.parent_path() / name;
}

// Makes the rename itself durable. Not every system lets a folder be synced,
// and by now the file is in place, so a failure here changes nothing.
void sync_folder(const std::filesystem::path& folder) {
  unique_fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) {
    ::fsync(fd.get());
  }
}

class system_files final : public install_files {
 public:
  std::optional<std::string> read_whole(const std::filesystem::path& file) override {
    unique_fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
      return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) {
          continue;
        }
        return std::nullopt;
      }
      if (got == 0) {
        return content;
      }
      content.append(buffer, static_cast<std::size_t>(got));
    }
  }

  void create_folders(const std::filesystem::path& folder) override {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }

  bool replace_whole(const std::filesystem::path& file, std::string_view text) override {
    const auto temporary = temporary_path_for(file);
    unique_fd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
      return false;
    }
    const bool written = write_all(fd.get(), text) && ::fsync(fd.get()) == 0;
    if (!fd.reset() || !written || ::rename(temporary.c_str(), file.c_str()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
    sync_folder(file.parent_path());
    return true;
  }
};

}  // namespace

install_files& system_install_files() {
  static system_files files;
  return files;
}

}  // namespace halvane::install

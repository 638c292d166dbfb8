#include "runtime/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <fmt/format.h>

namespace wexo_runtime {

namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

int flock_retrying(int fd, int operation) {
  int result = 0;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Whether `name` in the folder still names the regular file open as `fd`. A sweeper may have
// removed the name, or a writer of the same name renamed the file away, while this process
// waited to hold it.
bool still_named(int dir_fd, const char* name, int fd) {
  struct stat open_info {};
  struct stat named_info {};
  return ::fstat(fd, &open_info) == 0 && S_ISREG(open_info.st_mode) &&
         ::fstatat(dir_fd, name, &named_info, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_info.st_dev == named_info.st_dev && open_info.st_ino == named_info.st_ino;
}

// A file that was renamed away or removed under the waiting writer is opened again; a name that
// keeps changing under it this many times is given up.
constexpr int kOpenAttempts = 100;

}  // namespace

std::string temp_name_for(std::string_view final_name) {
  return fmt::format("{}.{}.tmp", final_name, ::getpid());
}

TempFile::TempFile(TempFile&& other) noexcept
    : m_dir(other.m_dir),
      m_name(std::move(other.m_name)),
      m_held(std::exchange(other.m_held, -1)),
      m_writer(std::exchange(other.m_writer, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    close_all();
    m_dir = other.m_dir;
    m_name = std::move(other.m_name);
    m_held = std::exchange(other.m_held, -1);
    m_writer = std::exchange(other.m_writer, -1);
  }
  return *this;
}

TempFile::~TempFile() {
  close_all();
}

void TempFile::close_all() {
  if (m_writer >= 0) {
    ::close(std::exchange(m_writer, -1));
  }
  if (m_held >= 0) {
    ::close(std::exchange(m_held, -1));
  }
}

TempFile TempFile::open(int dir_fd, std::string name, std::error_code& ec) {
  ec.clear();
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // O_NONBLOCK: a FIFO in the file's place fails at once instead of waiting for a reader.
    const int fd = ::openat(dir_fd, name.c_str(),
                            O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
      ec = last_error();
      return {};
    }
    if (flock_retrying(fd, LOCK_EX) != 0) {
      ec = last_error();
      ::close(fd);
      return {};
    }
    if (!still_named(dir_fd, name.c_str(), fd)) {
      ::close(fd);
      continue;
    }
    const int writer = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (::ftruncate(fd, 0) != 0 || writer < 0) {
      ec = last_error();
      if (writer >= 0) {
        ::close(writer);
      }
      ::close(fd);
      return {};
    }
    TempFile file;
    file.m_dir = dir_fd;
    file.m_name = std::move(name);
    file.m_held = fd;
    file.m_writer = writer;
    return file;
  }
  ec = std::make_error_code(std::errc::resource_unavailable_try_again);
  return {};
}

std::error_code TempFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(m_writer, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return last_error();
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::error_code TempFile::finish() {
  if (m_writer < 0) {
    return {};
  }
  if (::close(std::exchange(m_writer, -1)) != 0) {
    return last_error();
  }
  return {};
}

std::error_code TempFile::rename_to(const std::string& final_name) {
  if (::renameat(m_dir, m_name.c_str(), m_dir, final_name.c_str()) != 0) {
    return last_error();
  }
  close_all();
  return {};
}

void TempFile::remove() {
  if (m_held >= 0) {
    ::unlinkat(m_dir, m_name.c_str(), 0);
  }
  close_all();
}

std::vector<std::string> sweep_temp_files(int dir_fd,
                                          const std::function<bool(std::string_view)>& is_temp) {
  std::vector<std::string> names;
  // fdopendir takes the descriptor it is given, and a duplicate shares the position of a listing
  // made before through `dir_fd`: hence the rewind.
  const int listing_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) {
    return {};
  }
  DIR* stream = ::fdopendir(listing_fd);
  if (stream == nullptr) {
    ::close(listing_fd);
    return {};
  }
  ::rewinddir(stream);
  while (const dirent* entry = ::readdir(stream)) {
    if (is_temp(entry->d_name)) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(stream);

  std::vector<std::string> held;
  for (const std::string& name : names) {
    const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      continue;
    }
    if (flock_retrying(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        held.push_back(name);
      }
      ::close(fd);
      continue;
    }
    // Held now, so no writer can be in it; a writer waiting to hold it sees the name gone and
    // starts a new file.
    if (still_named(dir_fd, name.c_str(), fd)) {
      ::unlinkat(dir_fd, name.c_str(), 0);
    }
    ::close(fd);
  }
  return held;
}

}  // namespace wexo_runtime

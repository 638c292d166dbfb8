// Reading and writing "topology.json" on disk.

#include "discovery/topology_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "runtime/temp_file.h"

namespace wexo_discovery {

namespace fs = std::filesystem;
using wexo_model::Household;
using wexo_model::Result;
using wexo_model::WexoError;

namespace {

// The run loop and the event loop can both save at once, and every save of the process goes
// through the same temporary name: without this lock one save could truncate the other's
// half-written file just before it is renamed into place. Other processes write through names of
// their own.
std::mutex g_save_mutex;

// A temporary file of any process, or the one name every process shared before.
bool is_temp_name(std::string_view name) {
  return name.starts_with(kTopologyCacheFile) && name.size() > kTopologyCacheFile.size() &&
         name[kTopologyCacheFile.size()] == '.' && name.ends_with(".tmp");
}

WexoError io_error(std::string_view step, const fs::path& path, const std::error_code& ec) {
  return WexoError::io(fmt::format("{} {}: {}", step, path.string(), ec.message()));
}

std::error_code last_error() {
  return {errno, std::generic_category()};
}

struct DirFd {
  explicit DirFd(const fs::path& path)
      : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~DirFd() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  const int fd;
};

// The whole file, or none when it is missing, unreadable, not a regular file or too large.
std::optional<std::string> read_file(const fs::path& path, std::uintmax_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<std::string> result;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<std::uintmax_t>(st.st_size) <= max_bytes) {
    std::string text;
    text.reserve(static_cast<size_t>(st.st_size));
    char buffer[16384];
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        ok = false;
        break;
      }
      if (n == 0) {
        break;
      }
      // The file may have grown since fstat.
      if (text.size() + static_cast<size_t>(n) > max_bytes) {
        ok = false;
        break;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    if (ok) {
      result = std::move(text);
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

Result<void> save_cache(const fs::path& cache_dir, const std::vector<Household>& households) {
  if (cache_dir.empty()) {
    return {};
  }
  WEXO_TRY(text, write_topology(households));

  const std::lock_guard lock(g_save_mutex);
  std::error_code ec;
  fs::create_directories(cache_dir, ec);
  if (ec) {
    return io_error("cannot create directory", cache_dir, ec);
  }
  const DirFd dir(cache_dir);
  if (dir.fd < 0) {
    return io_error("cannot open directory", cache_dir, last_error());
  }
  const int dir_fd = dir.fd;
  const std::string temp_name = wexo_runtime::temp_name_for(kTopologyCacheFile);
  const fs::path temp = cache_dir / temp_name;
  // A symlink in place of the file is refused rather than followed.
  wexo_runtime::TempFile file = wexo_runtime::TempFile::open(dir_fd, temp_name, ec);
  if (!ec) {
    ec = file.write(text);
  }
  if (!ec) {
    ec = file.finish();
  }
  if (ec) {
    return io_error("cannot write", temp, ec);
  }
  const fs::path target = cache_dir / kTopologyCacheFile;
  ec = file.rename_to(std::string(kTopologyCacheFile));
  if (ec) {
    return io_error("cannot rename to", target, ec);
  }
  // What killed writers left, and the one name older versions shared.
  wexo_runtime::sweep_temp_files(dir_fd, is_temp_name);
  return {};
}

std::optional<std::vector<Household>> load_cache(const fs::path& cache_dir) {
  if (cache_dir.empty()) {
    return std::nullopt;
  }
  const auto text = read_file(cache_dir / kTopologyCacheFile, kTopologyCacheMaxBytes);
  if (!text) {
    return std::nullopt;
  }
  auto households = read_topology(*text);
  if (!households) {
    return std::nullopt;
  }
  // What was cached is old news until discovery confirms it.
  for (auto& household : *households) {
    household.stale = true;
    for (auto& player : household.players) {
      player.online = false;
    }
  }
  return std::move(households).value();
}

}  // namespace wexo_discovery

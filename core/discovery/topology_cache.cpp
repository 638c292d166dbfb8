// Reading and writing "topology.json" on disk.

#include "discovery/topology_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

namespace wexo_discovery {

namespace fs = std::filesystem;
using wexo_model::Household;
using wexo_model::Result;
using wexo_model::WexoError;

namespace {

// The run loop and the event loop can both save at once, and every save goes through the same
// temporary name: without this lock one save could truncate the other's half-written file just
// before it is renamed into place.
std::mutex g_save_mutex;

WexoError io_error(std::string_view step, const fs::path& path, const std::error_code& ec) {
  return WexoError::io(fmt::format("{} {}: {}", step, path.string(), ec.message()));
}

std::error_code last_error() {
  return {errno, std::generic_category()};
}

// Creates or truncates `path` and writes all of `bytes`. A symlink in place of the file is
// refused rather than followed.
std::error_code write_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    return last_error();
  }
  std::error_code ec;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      ec = last_error();
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0 && !ec) {
    ec = last_error();
  }
  return ec;
}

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
  const fs::path temp = cache_dir / kTopologyCacheTempFile;
  ec = write_file(temp, text);
  if (ec) {
    return io_error("cannot write", temp, ec);
  }
  const fs::path target = cache_dir / kTopologyCacheFile;
  fs::rename(temp, target, ec);
  if (ec) {
    return io_error("cannot rename to", target, ec);
  }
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

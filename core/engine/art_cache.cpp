/*
 * Keeps images in two layers: a memory list ordered by last use, and files named by key hash in
 * one folder. get tries the list, then the file, and a file hit goes back into the list. put fills
 * the list first, then writes a temporary file, renames it, and only after that updates the index
 * and evicts. The index starts unscanned; the first put that gets a file in place, or runs out of
 * space, fills it from the folder. Separate mutexes guard the list, the index with its budget, and
 * the names being written; no two are held at once.
 */
#include "engine/art_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "runtime/temp_file.h"

namespace wexo_core::art {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kArtSuffix = ".art";
constexpr std::string_view kTempSuffix = ".tmp";

std::error_code last_error() {
  return {errno, std::generic_category()};
}

// An open file descriptor, closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  // The source is left with -1, so the descriptor is closed once, by its new owner.
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  // Swapping hands the old descriptor to the source, which closes it when it is destroyed. For a
  // temporary, as in read_art_file, that is the end of the statement.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  ~Fd() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

// The art folder itself, never through a symlink: every file operation below is relative to
// this descriptor and refuses symlinked names, so nothing outside the folder is read, written,
// touched or deleted.
Fd open_art_dir(const fs::path& dir) {
  // O_NOFOLLOW looks at the last path component only, so the cache directory above it may still be
  // reached through links. On failure the Fd holds -1 and callers must check valid().
  return Fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

ArtTime to_art_time(const timespec& ts) {
  return ArtTime(std::chrono::duration_cast<ArtTime::duration>(
      std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

// Splits the time into whole seconds and the rest: 1,500,000,000 ns becomes 1 s and 500,000,000
// ns.
timespec to_timespec(ArtTime time) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return ts;
}

// Stops at 0, since a wrapped total would look enormous and make eviction empty the folder.
uint64_t saturating_sub(uint64_t a, uint64_t b) {
  return a > b ? a - b : 0;
}
// Compares before adding, so the sum itself cannot wrap: with b = 5, any a above UINT64_MAX - 5
// gives UINT64_MAX.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

DiskIndex scan_dir_fd(int dir_fd) {
  DiskIndex index;
  // Set before anything can fail: a folder that cannot be listed counts as empty, and the cache
  // does not scan it again until clear.
  index.scanned = true;
  // fdopendir takes ownership of the descriptor it is given.
  Fd listing(::dup(dir_fd));
  if (!listing.valid()) {
    return index;
  }
  // If this fails, `listing` still owns the duplicate and closes it on return.
  DIR* stream = ::fdopendir(listing.get());
  if (stream == nullptr) {
    return index;
  }
  // The stream owns the descriptor from here and closedir closes it; without the release it would
  // be closed twice.
  listing.release();
  // The duplicate shares the position of any listing made before through `dir_fd`.
  ::rewinddir(stream);
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    // Files with other names stay out of the index, so they neither count against the budget nor
    // get evicted.
    if (!name.ends_with(kArtSuffix) && !is_art_temp_name(name)) {
      continue;
    }
    struct stat st {};
    // A link is examined itself rather than its target, so it fails the regular file test. An
    // entry that vanished since readdir is skipped too.
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    index.total_bytes = saturating_add(index.total_bytes, size);
    // The name is copied because the view points into the stream's entry, which the next readdir
    // may overwrite.
    index.files.insert_or_assign(std::string(name), ArtFileInfo{size, to_art_time(st.st_mtim)});
  }
  ::closedir(stream);
  return index;
}

// The whole file, or none when it is missing, not a regular file, unreadable or larger than
// `max_bytes` (a file over the whole budget cannot be one this cache kept).
std::optional<std::string> read_art_file(int dir_fd, const std::string& name, uint64_t max_bytes,
                                         Fd& file) {
  // Opened into the caller's Fd, so that get can touch the very file it read, even if the name has
  // been replaced meanwhile.
  file = Fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) {
    return std::nullopt;
  }
  struct stat st {};
  // The sign is tested before the cast, which would turn a negative size into a huge one. The
  // limit is checked before the buffer is allocated.
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > max_bytes) {
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(st.st_size), '\0');
  size_t filled = 0;
  // read may return fewer bytes than asked, so the loop goes on from `filled`. An interrupted call
  // is repeated; any other error drops what was read, so no partial image is returned for it.
  while (filled < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      break;  // shrank since fstat
    }
    filled += static_cast<size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

bool is_art_temp_name(std::string_view name) {
  // Both parts are needed: "x.art.12.tmp" matches, while "x.tmp" and "x.art" do not. first_scan
  // passes this test to the sweep, so widening it widens what may be deleted there.
  return name.ends_with(kTempSuffix) && name.find(kArtSuffix) != std::string_view::npos;
}

std::string art_file_name(std::string_view key) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : key) {
    // The cast keeps bytes of 0x80 and above from being sign-extended, which would flip the upper
    // bits of the hash and change the file name.
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  return fmt::format("{:016x}{}", hash, kArtSuffix);
}

std::optional<fs::path> art_dir_for(std::string_view cache_dir) {
  if (cache_dir.empty()) {
    return std::nullopt;
  }
  return fs::path(cache_dir) / kArtDirName;
}

// Works apart from any ArtCache: it takes no lock and leaves temporary files in place, where
// first_scan sweeps before it lists.
DiskIndex scan_disk(const fs::path& dir) {
  const Fd dir_fd = open_art_dir(dir);
  if (!dir_fd.valid()) {
    DiskIndex empty;
    empty.scanned = true;
    return empty;
  }
  return scan_dir_fd(dir_fd.get());
}

// Marks a file name as being written for the lifetime of the claim.
class ArtCache::WriteClaim {
 public:
  WriteClaim(ArtCache& cache, const std::string& name) : m_cache(cache), m_name(name) {
    std::unique_lock lock(m_cache.m_writing_mutex);
    // Waits only while this same name is claimed; puts of other names go on in parallel.
    m_cache.m_writing_done.wait(lock, [&] { return !m_cache.m_writing.contains(m_name); });
    m_cache.m_writing.insert(m_name);
  }
  ~WriteClaim() {
    {
      const std::lock_guard lock(m_cache.m_writing_mutex);
      m_cache.m_writing.erase(m_name);
    }
    // All waiters share one condition variable whatever name they want, so waking just one could
    // pick a thread whose name is still taken.
    m_cache.m_writing_done.notify_all();
  }
  WriteClaim(const WriteClaim&) = delete;
  WriteClaim& operator=(const WriteClaim&) = delete;

 private:
  ArtCache& m_cache;
  const std::string m_name;
};

// Does no disk work: the folder is created by put, and the space budget starts equal to the full
// one.
ArtCache::ArtCache(std::string_view cache_dir, uint64_t disk_budget, ArtLogHook debug_log,
                   ArtWriter writer)
    : m_dir(art_dir_for(cache_dir)),
      m_disk_budget(disk_budget),
      m_debug_log(std::move(debug_log)),
      m_writer(std::move(writer)),
      m_space_budget(disk_budget) {}

void ArtCache::insert_memory(std::string_view key, ArtBytes bytes) {
  const std::lock_guard lock(m_memory_mutex);
  // The size is subtracted inside the predicate, which erase_if calls once per element, so the
  // byte count follows the removal. `bytes` must not be null.
  std::erase_if(m_memory, [&](const auto& entry) {
    if (entry.first != key) {
      return false;
    }
    m_memory_bytes -= entry.second->size();
    return true;
  });
  // Checked after the removal, so an oversized image does not leave an older one to be served for
  // its key.
  if (bytes->size() > kMemoryEntryMax) {
    return;
  }
  m_memory_bytes += bytes->size();
  m_memory.emplace(m_memory.begin(), std::string(key), std::move(bytes));
  // The new entry always survives: alone it is at most 8 MiB, under the 32 MiB budget. With five
  // images of 8 MiB, 40 MiB in all, the last one goes and 32 MiB stay.
  while (m_memory.size() > kMemoryCapacity || m_memory_bytes > kMemoryBudget) {
    m_memory_bytes -= m_memory.back().second->size();
    m_memory.pop_back();
  }
}

uint64_t ArtCache::memory_bytes() const {
  const std::lock_guard lock(m_memory_mutex);
  return m_memory_bytes;
}

ArtBytes ArtCache::get(std::string_view key) {
  {
    const std::lock_guard lock(m_memory_mutex);
    const auto it = std::find_if(m_memory.begin(), m_memory.end(),
                                 [&](const auto& entry) { return entry.first == key; });
    if (it != m_memory.end()) {
      // Moves the hit to the front and keeps the order of the others: a, b, c with a hit on c
      // becomes c, a, b.
      std::rotate(m_memory.begin(), it, std::next(it));
      return m_memory.front().second;
    }
  }
  if (!m_dir) {
    return nullptr;
  }

  const std::string name = art_file_name(key);
  const Fd dir_fd = open_art_dir(*m_dir);
  if (!dir_fd.valid()) {
    return nullptr;
  }
  Fd file;
  // Limited by the full budget rather than the space budget; that one is constant, so no lock is
  // needed here.
  auto bytes = read_art_file(dir_fd.get(), name, m_disk_budget, file);
  if (!bytes) {
    return nullptr;
  }
  // A hit makes the file the newest, so eviction takes it last. A failed touch is harmless.
  const ArtTime now = std::chrono::system_clock::now();
  // UTIME_OMIT leaves the access time alone; only the modification time, which eviction sorts by,
  // changes.
  const timespec times[2] = {{0, UTIME_OMIT}, to_timespec(now)};
  ::futimens(file.get(), times);
  {
    const std::lock_guard lock(m_disk_mutex);
    // Before the first scan there is nothing to update, as the scan will read the new time from
    // the file. A name absent from the index is not added.
    if (m_disk.scanned) {
      if (const auto it = m_disk.files.find(name); it != m_disk.files.end()) {
        it->second.modified = now;
      }
    }
  }

  auto shared = std::make_shared<const std::string>(std::move(*bytes));
  insert_memory(key, shared);
  return shared;
}

ArtBytes ArtCache::put(std::string_view key, std::string bytes) {
  return put(key, std::make_shared<const std::string>(std::move(bytes)));
}

ArtBytes ArtCache::put(std::string_view key, ArtBytes shared) {
  // Done before any disk work, so a disk failure below does not cost the memory entry.
  insert_memory(key, shared);
  if (!m_dir) {
    return shared;
  }

  const std::string name = art_file_name(key);
  // Held until put returns. Declared before the descriptors and the disk lock, it is destroyed
  // after them, so the next writer of this name starts only when this one is finished.
  const WriteClaim claim(*this, name);

  std::error_code ec;
  fs::create_directories(*m_dir, ec);
  if (ec) {
    log_write_failure(fmt::format("cannot create directory {}: {}", m_dir->string(), ec.message()));
    return shared;
  }
  const Fd dir_fd = open_art_dir(*m_dir);
  if (!dir_fd.valid()) {
    log_write_failure(fmt::format("cannot open {}: {}", m_dir->string(), last_error().message()));
    return shared;
  }
  const std::string temp_name = wexo_runtime::temp_name_for(name);
  wexo_runtime::TempFile temp = wexo_runtime::TempFile::open(dir_fd.get(), temp_name, ec);
  if (!ec) {
    ec = m_writer ? m_writer(temp.fd(), *shared) : temp.write(*shared);
    // finish runs even after a failed write, but its error counts only when there was none before,
    // so the first cause is logged.
    if (const std::error_code closed = temp.finish(); !ec) {
      ec = closed;
    }
    if (ec) {
      // A partial file is no use to anyone, least of all on a full disk.
      temp.remove();
    }
  }
  if (ec) {
    log_write_failure(
        fmt::format("cannot write {}: {}", (*m_dir / temp_name).string(), ec.message()));
    // EDQUOT is compared by value because std::errc has no name for an exceeded quota.
    if (ec == std::errc::no_space_on_device || ec.value() == EDQUOT) {
      // The disk lock must not be held here, since give_space_back takes it.
      give_space_back(dir_fd.get(), shared->size());
    }
    return shared;
  }
  if (const std::error_code renamed = temp.rename_to(name); renamed) {
    temp.remove();
    log_write_failure(
        fmt::format("cannot rename to {}: {}", (*m_dir / name).string(), renamed.message()));
    return shared;
  }

  const std::lock_guard lock(m_disk_mutex);
  if (!m_disk.scanned) {
    m_disk = first_scan(dir_fd.get());  // already sees the file just written
  }
  // Another put's first scan may have counted this write's temporary file while it was written.
  if (const auto it = m_disk.files.find(temp_name); it != m_disk.files.end()) {
    m_disk.total_bytes = saturating_sub(m_disk.total_bytes, it->second.size);
    m_disk.files.erase(it);
  }
  const uint64_t size = shared->size();
  // Takes out the old size before the new one is added. If the first scan just counted this file,
  // 100 bytes with 30 for it become 70, then 100 again.
  if (const auto it = m_disk.files.find(name); it != m_disk.files.end()) {
    m_disk.total_bytes = saturating_sub(m_disk.total_bytes, it->second.size);
  }
  m_disk.files.insert_or_assign(name, ArtFileInfo{size, std::chrono::system_clock::now()});
  m_disk.total_bytes = saturating_add(m_disk.total_bytes, size);
  // The new file normally sorts last, but an image larger than the budget ends up deleted as well,
  // after the others.
  evict_locked(dir_fd.get(), m_space_budget);
  return shared;
}

DiskIndex ArtCache::first_scan(int dir_fd) {
  wexo_runtime::sweep_temp_files(dir_fd, is_art_temp_name);
  return scan_dir_fd(dir_fd);
}

void ArtCache::evict_locked(int dir_fd, uint64_t budget) {
  if (m_disk.total_bytes <= budget) {
    return;
  }
  // Oldest first; equal times keep the index's name order.
  struct Candidate {
    std::string name;
    uint64_t size;
    ArtTime modified;
  };
  // A copy, because the loop below erases from the index while it walks the list.
  std::vector<Candidate> candidates;
  candidates.reserve(m_disk.files.size());
  for (const auto& [file_name, info] : m_disk.files) {
    candidates.push_back({file_name, info.size, info.modified});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.modified < b.modified; });
  // With a budget of 100 and files of 40, 50 and 30 bytes, oldest first, deleting the first brings
  // 120 down to 80 and the loop stops.
  for (const auto& candidate : candidates) {
    if (m_disk.total_bytes <= budget) {
      break;
    }
    // A file that cannot be deleted leaves the index anyway.
    ::unlinkat(dir_fd, candidate.name.c_str(), 0);
    m_disk.files.erase(candidate.name);
    m_disk.total_bytes = saturating_sub(m_disk.total_bytes, candidate.size);
  }
}

void ArtCache::give_space_back(int dir_fd, uint64_t size) {
  const std::lock_guard lock(m_disk_mutex);
  if (!m_disk.scanned) {
    m_disk = first_scan(dir_fd);
  }
  // With 100 bytes indexed and a failed write of 30, the budget becomes 70 and the oldest files go
  // until that fits. An image larger than the total gives 0, which empties the index. min keeps a
  // later failure from raising the budget.
  m_space_budget = std::min(m_space_budget, saturating_sub(m_disk.total_bytes, size));
  evict_locked(dir_fd, m_space_budget);
}

uint64_t ArtCache::space_budget() const {
  const std::lock_guard lock(m_disk_mutex);
  return m_space_budget;
}

void ArtCache::clear() {
  {
    const std::lock_guard lock(m_memory_mutex);
    m_memory.clear();
    m_memory_bytes = 0;
  }
  if (m_dir) {
    // remove_all does not follow symlinks: a link inside the folder (or the folder itself being
    // a link) is removed, never what it points to.
    std::error_code ec;
    fs::remove_all(*m_dir, ec);
  }
  const std::lock_guard lock(m_disk_mutex);
  // Back to unscanned, so the next put lists the folder afresh and finds whatever remove_all could
  // not delete.
  m_disk = DiskIndex{};
  m_space_budget = m_disk_budget;
}

DiskIndex ArtCache::disk_index() const {
  const std::lock_guard lock(m_disk_mutex);
  return m_disk;
}

void ArtCache::log_write_failure(const std::string& error) const {
  // An empty hook would throw if called. put calls this while its name is still claimed, so a hook
  // that puts the same key would wait forever.
  if (m_debug_log) {
    m_debug_log(kWriteFailedMessage, error);
  }
}

}  // namespace wexo_core::art

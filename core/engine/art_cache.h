#pragma once

// Album art the core has already fetched: the most recently used images in memory (at most 50,
// and at most kMemoryBudget bytes of them), and a folder "art" in the cache directory kept under a
// byte budget by deleting the files with the oldest modification time first. get and put do
// blocking file I/O; callers run them on the runtime's blocking pool. All members are safe to
// call from several threads at once.
//
// An image is written through a temporary file of the process's own ("<name>.<pid>.tmp",
// wexo_runtime::TempFile), so two instances of the app never write into each other's file.
// Temporary files count as what they are, bytes on disk: the index counts every one it finds,
// its first scan removes those that no writer holds (left by a killed or failed writer), and a
// failed write removes its own. A write that fails for want of space gives space back: the cache
// shrinks by the image's size and stays that small for the rest of the run (or until clear).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace wexo_core::art {

// Image bytes, held once and shared by the memory list and every caller. A text, as the HTTP
// client reads a body: a download becomes the cache's entry without a copy.
using ArtBytes = std::shared_ptr<const std::string>;
using ArtTime = std::chrono::system_clock::time_point;

inline constexpr std::size_t kMemoryCapacity = 50;
// The bytes the memory list may hold in all, and the largest image it keeps. Cover art is tens of
// KB to a few MB, and the app decodes no JPEG with more than 8 MiB of scan data. A larger image,
// most often one the app refuses and then never asks for again, is handed back and written to
// disk but not kept in memory, where it would crowd out the covers; a later get reads its file.
// Without the bound, 50 downloads at the 32 MiB cap would hold 1.6 GiB.
inline constexpr std::uint64_t kMemoryBudget = 32ull * 1024 * 1024;
inline constexpr std::uint64_t kMemoryEntryMax = 8ull * 1024 * 1024;
inline constexpr std::uint64_t kDefaultDiskBudget = 200ull * 1024 * 1024;
// The cache's own folder inside the cache directory; clear() removes it and nothing else.
inline constexpr std::string_view kArtDirName = "art";
// Debug log line (target "wexo_core::art", field `error`) when an image cannot be written.
inline constexpr std::string_view kWriteFailedMessage = "art disk cache write failed";

struct ArtFileInfo {
  std::uint64_t size = 0;
  ArtTime modified{};
  bool operator==(const ArtFileInfo&) const = default;
};

struct DiskIndex {
  std::map<std::string, ArtFileInfo> files;  // by file name, e.g. "cbf29ce484222325.art"
  std::uint64_t total_bytes = 0;
  bool scanned = false;
  bool operator==(const DiskIndex&) const = default;
};

// "%016x.art" of the 64-bit FNV-1a hash of the key's bytes. Keys with equal hashes share a file.
std::string art_file_name(std::string_view key);

// The art folder for a configured cache directory; none when the text is empty (memory only).
std::optional<std::filesystem::path> art_dir_for(std::string_view cache_dir);

// A fresh listing of the regular files named "*.art" and of the temporary files in `dir` (marked
// scanned). A folder that cannot be listed, or one that is a symlink, gives an empty index.
DiskIndex scan_disk(const std::filesystem::path& dir);

// Receives the debug log line of a failed disk write: kWriteFailedMessage and the error text.
// Whoever builds the cache wires it to the core's logger.
using ArtLogHook = std::function<void(std::string_view message, std::string_view error)>;

// Writes an image's bytes to the open temporary file `fd`; the cache's own writes them all, and
// tests put a full disk in its place.
using ArtWriter = std::function<std::error_code(int fd, std::string_view bytes)>;

// A temporary file of the cache: "<anything>.art<anything>.tmp" (the writers of every version).
bool is_art_temp_name(std::string_view name);

class ArtCache {
 public:
  // `cache_dir` is the configured cache directory; the images go to its "art" folder. An empty
  // text keeps images in memory only and never touches the disk.
  explicit ArtCache(std::string_view cache_dir, std::uint64_t disk_budget = kDefaultDiskBudget,
                    ArtLogHook debug_log = {}, ArtWriter writer = {});
  ArtCache(const ArtCache&) = delete;
  ArtCache& operator=(const ArtCache&) = delete;

  // The cached image, or null. A disk hit makes the file the newest for eviction.
  ArtBytes get(std::string_view key);
  // Keeps the image and returns the shared buffer now held by the cache. Disk errors go to the
  // log hook only; the image then stays in memory.
  ArtBytes put(std::string_view key, std::string bytes);
  // The same with bytes already shared: the caller keeps them whatever happens here.
  ArtBytes put(std::string_view key, ArtBytes bytes);
  // Forgets every image and removes the art folder with everything in it. The budget is whole
  // again.
  void clear();
  // Puts the key at the front of the memory list, replacing an entry of the same key and
  // dropping the least recently used beyond the capacity or the byte budget. An image over
  // kMemoryEntryMax only removes the key's older entry.
  void insert_memory(std::string_view key, ArtBytes bytes);
  // The bytes of the images in memory now.
  std::uint64_t memory_bytes() const;

  const std::optional<std::filesystem::path>& dir() const { return m_dir; }
  std::uint64_t disk_budget() const { return m_disk_budget; }
  // The budget as a full disk left it: disk_budget() until a write fails for want of space.
  std::uint64_t space_budget() const;
  // A copy of the disk index as this cache knows it (unscanned until the first write).
  DiskIndex disk_index() const;

 private:
  class WriteClaim;

  void log_write_failure(const std::string& error) const;
  // The first look at the folder since start or clear: leftovers removed, the rest counted.
  static DiskIndex first_scan(int dir_fd);
  // Deletes the oldest files until the index's total is at most `budget`. Disk lock held.
  void evict_locked(int dir_fd, std::uint64_t budget);
  // After a write failed for want of space: the cache shrinks by `size` bytes and stays so.
  void give_space_back(int dir_fd, std::uint64_t size);

  const std::optional<std::filesystem::path> m_dir;
  const std::uint64_t m_disk_budget;
  const ArtLogHook m_debug_log;
  const ArtWriter m_writer;

  mutable std::mutex m_memory_mutex;
  std::vector<std::pair<std::string, ArtBytes>> m_memory;  // most recently used first
  std::uint64_t m_memory_bytes = 0;                        // the sizes of m_memory's images

  mutable std::mutex m_disk_mutex;
  DiskIndex m_disk;
  std::uint64_t m_space_budget;  // at most m_disk_budget

  // File names being written right now. Two puts of one key share the temporary name, so the
  // second waits for the first (the temporary file's lock would hold it anyway, only later).
  std::mutex m_writing_mutex;
  std::condition_variable m_writing_done;
  std::set<std::string> m_writing;
};

}  // namespace wexo_core::art

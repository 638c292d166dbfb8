#pragma once

// Album art the core has already fetched: the most recently used images in memory (at most 50,
// and at most kMemoryBudget bytes of them), and a folder "art" in the cache directory kept under a
// byte budget by deleting the files with the oldest modification time first. get and put do
// blocking file I/O; callers run them on the runtime's blocking pool. All members are safe to
// call from several threads at once.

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

// A fresh listing of the regular files named "*.art" in `dir` (marked scanned). A folder that
// cannot be listed, or one that is a symlink, gives an empty index.
DiskIndex scan_disk(const std::filesystem::path& dir);

// Receives the debug log line of a failed disk write: kWriteFailedMessage and the error text.
// Whoever builds the cache wires it to the core's logger.
using ArtLogHook = std::function<void(std::string_view message, std::string_view error)>;

class ArtCache {
 public:
  // `cache_dir` is the configured cache directory; the images go to its "art" folder. An empty
  // text keeps images in memory only and never touches the disk.
  explicit ArtCache(std::string_view cache_dir, std::uint64_t disk_budget = kDefaultDiskBudget,
                    ArtLogHook debug_log = {});
  ArtCache(const ArtCache&) = delete;
  ArtCache& operator=(const ArtCache&) = delete;

  // The cached image, or null. A disk hit makes the file the newest for eviction.
  ArtBytes get(std::string_view key);
  // Keeps the image and returns the shared buffer now held by the cache. Disk errors go to the
  // log hook only; the image then stays in memory.
  ArtBytes put(std::string_view key, std::string bytes);
  // The same with bytes already shared: the caller keeps them whatever happens here.
  ArtBytes put(std::string_view key, ArtBytes bytes);
  // Forgets every image and removes the art folder with everything in it.
  void clear();
  // Puts the key at the front of the memory list, replacing an entry of the same key and
  // dropping the least recently used beyond the capacity or the byte budget. An image over
  // kMemoryEntryMax only removes the key's older entry.
  void insert_memory(std::string_view key, ArtBytes bytes);
  // The bytes of the images in memory now.
  std::uint64_t memory_bytes() const;

  const std::optional<std::filesystem::path>& dir() const { return m_dir; }
  std::uint64_t disk_budget() const { return m_disk_budget; }
  // A copy of the disk index as this cache knows it (unscanned until the first write).
  DiskIndex disk_index() const;

 private:
  class WriteClaim;

  void log_write_failure(const std::string& error) const;

  const std::optional<std::filesystem::path> m_dir;
  const std::uint64_t m_disk_budget;
  const ArtLogHook m_debug_log;

  mutable std::mutex m_memory_mutex;
  std::vector<std::pair<std::string, ArtBytes>> m_memory;  // most recently used first
  std::uint64_t m_memory_bytes = 0;                        // the sizes of m_memory's images

  mutable std::mutex m_disk_mutex;
  DiskIndex m_disk;

  // File names being written right now. Two puts of one key share the temporary name, so the
  // second waits for the first instead of truncating its half-written file.
  std::mutex m_writing_mutex;
  std::condition_variable m_writing_done;
  std::set<std::string> m_writing;
};

}  // namespace wexo_core::art

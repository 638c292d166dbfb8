#include "engine/art_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/temp_file.h"

namespace wexo_core::art {
namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ombrix-art-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }
  std::string str() const { return m_path.string(); }

 private:
  fs::path m_path;
};

Bytes bytes_of(std::string_view text, size_t size = 0) {
  Bytes out(text.begin(), text.end());
  if (size > out.size()) {
    out.resize(size, 'x');
  }
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void set_mtime(const fs::path& path, std::chrono::seconds ago) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - ago);
}

std::string key_name(int i) {
  return "http://host/art/" + std::to_string(i);
}

std::vector<std::string> art_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ArtFileName, Fnv1a64Hex) {
  EXPECT_EQ(art_file_name("abc"), "e71fa2190541574b.art");
  EXPECT_EQ(art_file_name(""), "cbf29ce484222325.art");
  EXPECT_EQ(art_file_name("a"), "af63dc4c8601ec8c.art");  // leading digit kept at 16 places
}

TEST(ArtCache, MemoryKeepsTheFiftyMostRecentAndRefillsFromDisk) {
  TempDir dir;
  ArtCache cache(dir.str());
  for (int i = 0; i <= 50; ++i) {
    cache.put(key_name(i), bytes_of(key_name(i)));
  }
  // Key 0 fell out of memory; its file answers and brings it back to the front, which pushes
  // key 1 (now the least recently used) out.
  const ArtBytes hit = cache.get(key_name(0));
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, bytes_of(key_name(0)));

  fs::remove(dir.path() / "art" / art_file_name(key_name(0)));
  fs::remove(dir.path() / "art" / art_file_name(key_name(1)));
  EXPECT_TRUE(cache.get(key_name(0)));   // memory
  EXPECT_FALSE(cache.get(key_name(1)));  // neither
  EXPECT_TRUE(cache.get(key_name(2)));   // memory
}

TEST(ArtCache, PutOfAKnownKeyReplacesItsOneEntry) {
  ArtCache cache("");
  cache.put("older", bytes_of("o"));
  cache.put("k", bytes_of("v1"));
  const ArtBytes second = cache.put("k", bytes_of("v2"));
  EXPECT_EQ(cache.get("k"), second);  // the same shared buffer, not a copy
  for (int i = 0; i < 48; ++i) {
    cache.put(key_name(i), bytes_of("x"));
  }
  // 48 + "k" + "older" = 50: a second entry for "k" would have pushed "older" out.
  EXPECT_TRUE(cache.get("older"));
  EXPECT_EQ(*cache.get("k"), bytes_of("v2"));
}

// Large images fill the memory list by their bytes, not their number; one over the largest it
// keeps crowds nothing out and is answered from its file, never from memory.
TEST(ArtCache, MemoryHoldsItsBudgetInBytesAndNoOversizedImage) {
  TempDir dir;
  ArtCache cache(dir.str());
  const size_t large = 7 << 20;
  static_assert(4 * (7 << 20) <= kMemoryBudget && 5 * (7 << 20) > kMemoryBudget);
  for (int i = 0; i < 5; ++i) {
    cache.put(key_name(i), bytes_of(key_name(i), large));
    EXPECT_LE(cache.memory_bytes(), kMemoryBudget) << i;
  }
  EXPECT_EQ(cache.memory_bytes(), 4 * large);

  const Bytes oversized = bytes_of("oversized", kMemoryEntryMax + 1);
  EXPECT_EQ(*cache.put("oversized", oversized), oversized);
  EXPECT_EQ(cache.memory_bytes(), 4 * large);
  // From its file: gone from the folder, gone for good.
  EXPECT_EQ(*cache.get("oversized"), oversized);
  EXPECT_EQ(cache.memory_bytes(), 4 * large);
  fs::remove(dir.path() / "art" / art_file_name("oversized"));
  EXPECT_FALSE(cache.get("oversized"));

  // Key 0 went first; the four after it are still in memory.
  for (int i = 0; i < 5; ++i) {
    fs::remove(dir.path() / "art" / art_file_name(key_name(i)));
  }
  EXPECT_FALSE(cache.get(key_name(0)));
  for (int i = 1; i < 5; ++i) {
    EXPECT_TRUE(cache.get(key_name(i))) << i;
  }

  // An oversized image under a key held in memory replaces it: the old bytes do not stay behind.
  cache.put(key_name(4), oversized);
  fs::remove(dir.path() / "art" / art_file_name(key_name(4)));
  EXPECT_FALSE(cache.get(key_name(4)));
  EXPECT_EQ(cache.memory_bytes(), 3 * large);

  cache.clear();
  EXPECT_EQ(cache.memory_bytes(), 0u);
}

TEST(ArtCache, WithoutCacheDirEverythingStaysInMemory) {
  TempDir dir;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  {
    ArtCache cache("");
    EXPECT_FALSE(cache.dir().has_value());
    cache.put("first", bytes_of("1"));
    EXPECT_EQ(*cache.get("first"), bytes_of("1"));
    for (int i = 0; i < 50; ++i) {
      cache.put(key_name(i), bytes_of("x"));
    }
    EXPECT_FALSE(cache.get("first"));
    cache.clear();
    EXPECT_FALSE(cache.get(key_name(49)));
  }
  fs::current_path(previous);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ArtCache, ImageLargerThanTheBudgetEvictsEverythingAndItself) {
  TempDir dir;
  ArtCache cache(dir.str(), 1000);
  cache.put("a", bytes_of("a", 300));
  cache.put("b", bytes_of("b", 300));
  EXPECT_EQ(cache.disk_index().total_bytes, 600u);

  const ArtBytes big = cache.put("big", bytes_of("big", 1001));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size(), 1001u);
  const DiskIndex index = cache.disk_index();
  EXPECT_TRUE(index.files.empty());
  EXPECT_EQ(index.total_bytes, 0u);
  EXPECT_TRUE(art_files(dir.path() / "art").empty());
  EXPECT_EQ(cache.get("big"), big);  // still in memory
}

TEST(ArtCache, FirstWriteCountsEarlierFilesAndEvictsTheOldest) {
  TempDir dir;
  const fs::path art = dir.path() / "art";
  fs::create_directories(art);
  // Files of an earlier run, oldest first: a, b, c.
  const char* keys[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    write_file(art / art_file_name(keys[i]), std::string(300, keys[i][0]));
    set_mtime(art / art_file_name(keys[i]), std::chrono::seconds(300 - 100 * i));
  }
  ArtCache cache(dir.str(), 1000);
  EXPECT_FALSE(cache.disk_index().scanned);
  // A disk hit alone never scans.
  EXPECT_EQ(*cache.get("b"), bytes_of(std::string(300, 'b')));
  EXPECT_FALSE(cache.disk_index().scanned);

  // 900 on disk + 300 = 1200: only the oldest file, "a", has to go ("b" was just touched).
  cache.put("d", bytes_of("d", 300));
  const DiskIndex index = cache.disk_index();
  EXPECT_TRUE(index.scanned);
  EXPECT_EQ(index.total_bytes, 900u);
  std::vector<std::string> expected = {art_file_name("b"), art_file_name("c"), art_file_name("d")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(art_files(art), expected);
}

TEST(ArtCache, DiskHitMakesTheFileTheNewest) {
  TempDir dir;
  const fs::path art = dir.path() / "art";
  fs::create_directories(art);
  const char* keys[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    write_file(art / art_file_name(keys[i]), std::string(300, keys[i][0]));
    set_mtime(art / art_file_name(keys[i]), std::chrono::seconds(300 - 100 * i));
  }
  ArtCache cache(dir.str(), 1000);
  ASSERT_TRUE(cache.get("a"));  // oldest file becomes the newest
  const auto touched = fs::last_write_time(art / art_file_name("a"));
  EXPECT_GT(touched, fs::last_write_time(art / art_file_name("c")));

  cache.put("d", bytes_of("d", 300));  // over by 200: "b" is now the oldest
  EXPECT_TRUE(fs::exists(art / art_file_name("a")));
  EXPECT_FALSE(fs::exists(art / art_file_name("b")));
  EXPECT_TRUE(fs::exists(art / art_file_name("c")));

  // Once the index is scanned, a disk hit updates it too ("c" is not in memory: its file
  // answers).
  ASSERT_TRUE(cache.get("c"));
  cache.put("e", bytes_of("e", 300));  // over again: "a" (touched before "c") is oldest
  EXPECT_FALSE(fs::exists(art / art_file_name("a")));
  EXPECT_TRUE(fs::exists(art / art_file_name("c")));
  EXPECT_TRUE(fs::exists(art / art_file_name("e")));
}

TEST(ArtCache, ClearForgetsBothLevelsAndTheNextPutStartsOver) {
  TempDir dir;
  const fs::path art = dir.path() / "art";
  ArtCache cache(dir.str(), 1000);
  cache.put("a", bytes_of("a", 100));
  write_file(dir.path() / "topology.json", "[]");  // a neighbour that must survive
  cache.clear();

  EXPECT_FALSE(cache.get("a"));
  EXPECT_FALSE(fs::exists(art));
  EXPECT_EQ(scan_disk(art).total_bytes, 0u);
  EXPECT_TRUE(scan_disk(art).scanned);
  EXPECT_EQ(cache.disk_index(), DiskIndex{});
  EXPECT_EQ(read_file(dir.path() / "topology.json"), "[]");

  cache.put("b", bytes_of("b", 100));
  EXPECT_TRUE(fs::exists(art / art_file_name("b")));
  EXPECT_EQ(scan_disk(art).total_bytes, 100u);
}

// Temporary files are bytes on disk like any other: counted wherever the folder is listed. The
// first write removes those that no writer holds (a killed writer's, in this version's names and
// in the one name every process used before) and keeps the one another instance is writing.
TEST(ArtCache, TemporaryFilesLeftByEarlierRunsAreRemovedAndTheRestCounted) {
  TempDir dir;
  const fs::path art = dir.path() / "art";
  fs::create_directories(art);
  const fs::path shared_name = art / (art_file_name("old") + ".tmp");
  const fs::path killed = art / (art_file_name("killed") + ".424242.tmp");
  const fs::path writing = art / (art_file_name("live") + ".777.tmp");
  write_file(shared_name, std::string(5000, 't'));
  write_file(killed, std::string(3000, 't'));
  write_file(writing, std::string(2000, 't'));
  write_file(art / ".art", "xy");  // a name of exactly ".art" is an art file
  fs::create_directories(art / "sub.art");
  // Another instance is in the middle of writing this one.
  const int held = ::open(writing.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(scan_disk(art).total_bytes, 10002u);
  ArtCache cache(dir.str(), 100000);
  cache.put("a", bytes_of("a", 300));
  EXPECT_FALSE(fs::exists(shared_name));
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(writing));
  const DiskIndex index = cache.disk_index();
  EXPECT_EQ(index.total_bytes, 2302u);
  EXPECT_TRUE(index.files.contains(writing.filename().string()));
  EXPECT_EQ(scan_disk(art).total_bytes, 2302u);
  ::close(held);

  // A failed write leaves nothing behind: here its rename cannot replace a folder.
  fs::create_directories(art / art_file_name("blocked") / "keep");
  int failures = 0;
  ArtCache blocked(dir.str(), 100000, [&](std::string_view, std::string_view) { ++failures; });
  blocked.put("blocked", bytes_of("blocked", 700));
  EXPECT_EQ(failures, 1);
  for (const std::string& name : art_files(art)) {
    EXPECT_FALSE(name.ends_with(".tmp") && name != writing.filename()) << name;
  }

  cache.clear();
  EXPECT_FALSE(fs::exists(art));
}

// A full disk: the write fails after part of the image, the partial file goes, and the cache
// hands back at least the image's size from its oldest files and does not grow back over it
// while the run lasts. Clearing makes the budget whole again.
TEST(ArtCache, AWriteThatFailsForWantOfSpaceGivesSpaceBack) {
  TempDir dir;
  const fs::path art = dir.path() / "art";
  bool full = false;
  std::vector<std::string> logged;
  ArtCache cache(
      dir.str(), 100000,
      [&](std::string_view, std::string_view error) { logged.emplace_back(error); },
      [&](int fd, std::string_view bytes) -> std::error_code {
        const std::string_view part = full ? bytes.substr(0, bytes.size() / 2) : bytes;
        if (::write(fd, part.data(), part.size()) != static_cast<ssize_t>(part.size())) {
          return {errno, std::generic_category()};
        }
        return full ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
      });
  // Four images, oldest first.
  for (int i = 0; i < 4; ++i) {
    cache.put(key_name(i), Bytes(1000, static_cast<char>('a' + i)));
  }
  EXPECT_EQ(scan_disk(art).total_bytes, 4000u);

  full = true;
  const ArtBytes kept = cache.put("big", Bytes(2500, 'z'));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("No space left on device"), std::string::npos) << logged[0];
  EXPECT_EQ(cache.get("big"), kept);  // in memory still
  // 4000 - 2500 = 1500: the three oldest go.
  EXPECT_EQ(cache.space_budget(), 1500u);
  EXPECT_EQ(art_files(art), std::vector<std::string>{art_file_name(key_name(3))});
  EXPECT_EQ(cache.disk_index().total_bytes, 1000u);

  full = false;
  cache.put("next", Bytes(1000, 'n'));
  EXPECT_LE(scan_disk(art).total_bytes, 1500u);
  EXPECT_EQ(cache.disk_index().total_bytes, scan_disk(art).total_bytes);

  cache.clear();
  EXPECT_EQ(cache.space_budget(), 100000u);
}

TEST(ArtCache, WriteFailureIsLoggedAndTheImageStaysInMemory) {
  TempDir dir;
  write_file(dir.path() / "art", "not a folder");
  std::vector<std::pair<std::string, std::string>> logged;
  ArtCache cache(dir.str(), 1000, [&](std::string_view message, std::string_view error) {
    logged.emplace_back(message, error);
  });
  const ArtBytes kept = cache.put("a", bytes_of("a"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].first, "art disk cache write failed");
  EXPECT_FALSE(logged[0].second.empty());
  EXPECT_EQ(cache.get("a"), kept);
  EXPECT_FALSE(cache.disk_index().scanned);  // index untouched
}

TEST(ArtCache, NeverFollowsSymlinksOutOfItsFolder) {
  TempDir dir;
  TempDir outside;
  const fs::path art = dir.path() / "art";
  fs::create_directories(art);
  const fs::path secret = outside.path() / "secret";
  write_file(secret, "secret");
  fs::create_directories(outside.path() / "keep");
  write_file(outside.path() / "keep" / "file", "keep");

  // A link in place of an image is neither read nor touched.
  fs::create_symlink(secret, art / art_file_name("read"));
  // A link in place of the temporary file is not written through.
  fs::create_symlink(secret, art / wexo_runtime::temp_name_for(art_file_name("write")));
  fs::create_symlink(secret, art / (art_file_name("write") + ".tmp"));
  fs::create_symlink(outside.path() / "keep", art / "dir.art");
  const auto secret_time = fs::last_write_time(secret);

  int failures = 0;
  ArtCache cache(dir.str(), 1000, [&](std::string_view, std::string_view) { ++failures; });
  EXPECT_FALSE(cache.get("read"));
  cache.put("write", bytes_of("new"));
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(read_file(secret), "secret");
  EXPECT_EQ(fs::last_write_time(secret), secret_time);

  cache.clear();
  EXPECT_FALSE(fs::exists(art));
  EXPECT_EQ(read_file(secret), "secret");
  EXPECT_EQ(read_file(outside.path() / "keep" / "file"), "keep");

  // The art folder itself replaced by a link: nothing is written or counted through it.
  fs::create_directory_symlink(outside.path() / "keep", art);
  cache.put("again", bytes_of("again"));
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(art_files(outside.path() / "keep"), std::vector<std::string>{"file"});
  EXPECT_EQ(scan_disk(art).total_bytes, 0u);
  cache.clear();
  EXPECT_FALSE(fs::exists(fs::symlink_status(art)));
  EXPECT_EQ(read_file(outside.path() / "keep" / "file"), "keep");
}

TEST(ArtCache, ConcurrentPutsOfOneKeyLeaveOneWholeImage) {
  TempDir dir;
  std::atomic<int> failures{0};
  ArtCache cache(dir.str(), kDefaultDiskBudget,
                 [&](std::string_view, std::string_view) { ++failures; });
  // Sizes and bytes differ per writer, so a mixed or truncated file shows.
  auto image = [](int t) { return Bytes(1000 + 10000 * t, static_cast<char>('a' + t)); };
  auto is_whole_image = [&](const Bytes& bytes) {
    return !bytes.empty() && bytes[0] >= 'a' && bytes[0] < 'a' + 4 &&
           bytes == image(bytes[0] - 'a');
  };
  cache.put("same", image(0));

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      // A fresh cache has nothing in memory, so every get reads the file.
      ArtCache other(dir.str());
      const ArtBytes got = other.get("same");
      if (got && !is_whole_image(*got)) {
        ++torn;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        cache.put("same", image(t));
      }
    });
  }
  for (auto& thread : writers) {
    thread.join();
  }
  done = true;
  reader.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  const std::string on_disk = read_file(dir.path() / "art" / art_file_name("same"));
  EXPECT_TRUE(is_whole_image(Bytes(on_disk.begin(), on_disk.end())));
  EXPECT_EQ(cache.disk_index().total_bytes, on_disk.size());
}

TEST(ArtCache, ConcurrentUseKeepsTheBudget) {
  TempDir dir;
  ArtCache cache(dir.str(), 20000);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const int k = (i * 7 + t) % 120;
        const Bytes expected(1000 + k, static_cast<char>(k));
        if (i % 3 == 0) {
          cache.clear();
        } else if (const ArtBytes got = cache.get(key_name(k)); got && *got != expected) {
          ++wrong;
        } else if (!got) {
          cache.put(key_name(k), expected);
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong, 0);
  cache.put("last", bytes_of("last"));
  EXPECT_LE(scan_disk(dir.path() / "art").total_bytes, 20000u);
}

}  // namespace
}  // namespace wexo_core::art

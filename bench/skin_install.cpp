// Adding one skin beside many installed ones, as "Add Skin…" and a skin dropped on the Retro
// window do (RetroSkinStore::installSkin): the time it takes (p50 and max over the runs) and the
// bytes it reads (/proc/self/io), with the installed skins' files in the page cache ("warm") and
// put out of it first ("cold": posix_fadvise on those files only, nothing else of the machine's
// cache is touched). Each run adds a skin none of the installed ones holds and removes it again;
// the listing the settings tab shows afterwards (RetroSkinStore::skins) is timed too.
//
// The installed skins are written straight into the folder, as an older version or a person
// leaves them (no hashes kept), in three folders:
//   sizes differ        every skin of its own size, as real skins are;
//   one size, first add every skin of the new one's size: the first add after they came;
//   one size, next adds the same folder after that first add.
//
//   ombrix_bench_skin_install [--skins 1000] [--size-kb 1024] [--runs 5]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "SkinArchives.h"
#include "retro/RetroSkinStore.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes this process has read through read(2) and its kin so far.
long long bytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  return 0;
}

// A skin archive of `bytes` bytes or a little more: its main bitmap tagged with `tag`, and a
// stored entry to make up the size.
QByteArray skinOfSize(int tag, qsizetype bytes) {
  using namespace ombrix::testing;
  const QByteArray label = QByteArray::number(100000 + tag);
  QByteArray filler(std::max<qsizetype>(0, bytes - 1024), 'f');
  filler.replace(0, label.size(), label);
  return zipArchive(
      {storedEntry("main.bmp", bitmapBytes(label)), storedEntry("filler.bin", filler)});
}

void putOutOfCache(const QString& folder) {
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
    const int fd = ::open(QFile::encodeName(folder + u'/' + name).constData(), O_RDONLY);
    if (fd >= 0) {
      // Pages not yet written back stay in the cache whatever it is told.
      ::fdatasync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  }
}

struct Figures {
  double p50 = 0;
  double max = 0;
  double mbRead = 0;  // per add
  double listMs = 0;  // p50 of the listing after it
};

Figures addOne(const QString& folder, qsizetype size, int runs, bool cold, int& next) {
  const ombrix::RetroSkinStore store(folder);
  std::vector<double> ms;
  std::vector<double> listing;
  long long read = 0;
  for (int i = 0; i < runs; ++i) {
    const QByteArray fresh = skinOfSize(next++, size);
    if (cold) {
      putOutOfCache(folder);
    }
    const long long before = bytesRead();
    const auto start = Clock::now();
    const ombrix::RetroSkinInstall installed = store.installSkin(QStringLiteral("New.wsz"), fresh);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    read += bytesRead() - before;
    if (!installed) {
      std::fprintf(stderr, "install failed: %s\n",
                   qUtf8Printable(installed.error ? installed.error->description() : QString()));
      std::exit(1);
    }
    const auto listStart = Clock::now();
    const auto listed = store.skins();
    listing.push_back(std::chrono::duration<double, std::milli>(Clock::now() - listStart).count());
    store.removeSkin(installed.skin->id);
    if (listed.empty()) {
      std::exit(1);
    }
  }
  std::sort(ms.begin(), ms.end());
  std::sort(listing.begin(), listing.end());
  return {ms[ms.size() / 2], ms.back(), double(read) / runs / (1024.0 * 1024.0),
          listing[listing.size() / 2]};
}

void print(const char* folder, const char* cache, const Figures& f) {
  std::printf(
      "%-26s %-5s  add p50 %9.2f ms  max %9.2f ms  read %9.1f MB/add  |  listing p50 %6.2f ms\n",
      folder, cache, f.p50, f.max, f.mbRead, f.listMs);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int skins = 1000;
  int sizeKb = 1024;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const int value = std::max(1, std::atoi(argv[i + 1]));
    if (option == "--skins") {
      skins = value;
    } else if (option == "--size-kb") {
      sizeKb = value;
    } else if (option == "--runs") {
      runs = value;
    } else {
      std::fprintf(stderr, "usage: %s [--skins 1000] [--size-kb 1024] [--runs 5]\n", argv[0]);
      return 2;
    }
  }
  const qsizetype size = qsizetype(sizeKb) * 1024;
  std::printf("%d installed skins of about %d KB\n", skins, sizeKb);

  QTemporaryDir tmp;
  int next = skins;
  for (const bool oneSize : {false, true}) {
    const QString folder =
        tmp.filePath(oneSize ? QStringLiteral("one-size") : QStringLiteral("sizes"));
    QDir().mkpath(folder);
    for (int i = 0; i < skins; ++i) {
      // Distinct sizes: a few hundred bytes apart, never the size of the skins added.
      const QByteArray bytes = skinOfSize(i, oneSize ? size : size + 512 * (i + 1));
      QFile file(folder + QStringLiteral("/Skin %1.wsz").arg(i));
      if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write the skins\n");
        return 1;
      }
    }
    if (!oneSize) {
      print("sizes differ", "warm", addOne(folder, size, runs, false, next));
      print("sizes differ", "cold", addOne(folder, size, runs, true, next));
    } else {
      print("one size, first add", "cold", addOne(folder, size, 1, true, next));
      print("one size, next adds", "warm", addOne(folder, size, runs, false, next));
      print("one size, next adds", "cold", addOne(folder, size, runs, true, next));
    }
  }
  return 0;
}

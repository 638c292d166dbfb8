// The check every skin archive passes before it is installed or handed to the Retro page, and
// the archive the page is then handed (written from what the check unpacked): their time (p50 and
// max over the runs) and the memory they take (the growth of the peak resident set during the
// runs, and that peak), for the built-in skin, the largest archive the caps let through, 1 MB
// archives whose main bitmap unpacks to 1 GiB (with honest and with lying headers), and 1 MB
// files that hold a little skin for the check and such a bitmap for a reader that looks from the
// end (a second directory after the first, or in its comment), and little skins whose bitmaps
// declare far more pixels than skins have (16384 x 16384 in 1 KB, which the page's engine would
// make room for). Each archive is measured in a child process of its own, so that one's peak does
// not hide another's. Goal for a bomb: under 1 s and under 50 MB.
//
//   ombrix_bench_skin_check [--runs 20]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QFile>

#include "SkinArchives.h"
#include "retro/RetroSkinStore.h"

namespace {

using Clock = std::chrono::steady_clock;

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Case {
  const char* name;
  std::function<QByteArray()> archive;
};

struct Timing {
  double p50 = 0;
  double max = 0;
  const char* outcome = "passes";
};

template <class Run>
Timing timed(int runs, Run run) {
  std::vector<double> ms;
  Timing t;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const bool refused = run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (refused) {
      t.outcome = "refused";
    }
  }
  std::sort(ms.begin(), ms.end());
  t.p50 = ms[ms.size() / 2];
  t.max = ms.back();
  return t;
}

void measure(const Case& c, int runs) {
  const QByteArray bytes = c.archive();
  const long before = peakKb();
  const Timing check = timed(runs, [&] {
    return ombrix::checkSkinArchive(QStringLiteral("bench.wsz"), bytes).has_value();
  });
  qsizetype served = 0;
  const Timing pack = timed(runs, [&] {
    const ombrix::RetroSkinPack packed =
        ombrix::packSkinForPage(QStringLiteral("bench.wsz"), bytes);
    served = packed.archive ? packed.archive->size() : 0;
    return packed.error.has_value();
  });
  const long after = peakKb();
  std::printf(
      "%-52s %8.1f KB  %-7s  check p50 %7.2f ms  max %7.2f ms  |  page archive %8.1f KB  p50 "
      "%7.2f ms  max %7.2f ms  |  peak RSS +%6.1f MB (%6.1f MB)\n",
      c.name, static_cast<double>(bytes.size()) / 1024, check.outcome, check.p50, check.max,
      static_cast<double>(served) / 1024, pack.p50, pack.max,
      static_cast<double>(after - before) / 1024, static_cast<double>(after) / 1024);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--runs 20]\n", argv[0]);
      return 2;
    }
  }
  using namespace ombrix::testing;
  constexpr uint32_t kMib = 1024 * 1024;
  const std::vector<Case> cases = {
      {"built-in skin",
       [] {
         QFile f(QStringLiteral(OMBRIX_BUILT_IN_SKIN));
         return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
       }},
      {"largest the caps pass (4 x 4 MiB unpacked)",
       [] {
         return zipArchive({zerosEntry("main.bmp", 4, 4 * kMib, bitmapFile({1024, 1024})),
                            zerosEntry("a.bmp", 4, 4 * kMib), zerosEntry("b.bmp", 4, 4 * kMib),
                            zerosEntry("c.bmp", 4, 4 * kMib)});
       }},
      {"bomb: 1 GiB main bitmap, headers say 1 GiB", [] { return zipBomb(1024 * kMib); }},
      {"bomb: 1 GiB main bitmap, headers say 100 KB", [] { return zipBomb(100'000); }},
      {"two directories: a little skin, and 1 GiB at the end",
       [] {
         return twoDirectories(
             littleSkin(), zipArchive({zerosEntry("main.bmp", 1024, 1024 * kMib, "BM")}), false);
       }},
      {"two directories: the second in the first one's comment",
       [] {
         return twoDirectories(littleSkin(),
                               zipArchive({zerosEntry("main.bmp", 1024, 1024 * kMib, "BM")}), true);
       }},
      {"main bitmap of 1 KB declaring 16384 x 16384", [] { return hugeBitmapSkin({"main.bmp"}); }},
      {"three bitmaps of 1 KB declaring 16384 x 16384",
       [] {
         return hugeBitmapSkin({"main.bmp", "pledit.bmp", "eqmain.bmp"});
       }},
  };
  for (const Case& c : cases) {
    const pid_t child = fork();
    if (child == 0) {
      measure(c, runs);
      std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
  }
  return 0;
}

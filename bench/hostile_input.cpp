// What hostile input costs the app: album art built to be expensive, and a list whose speaker
// claims a total of 4294967295 entries (offscreen, no network).
//
//   ombrix_bench_hostile_input [--before] [--only art|lists|memory] [--match TEXT] [--covers 18]
//                              [--cover webp] [--previous BENCH]
//
// Figures:
//   art   - each hostile image (made here) decoded once in a child process of its own, at the
//           640 px bucket: CPU time, growth of the peak resident memory, and what came out. With
//           --before also as Qt's image readers decode it when driven as the last round did
//           (allocation limit 64 MB, the header's size checked, scaled size set), except the
//           cases marked slow; with --match only the images whose name holds TEXT; with
//           --previous also by the decoders of another build's copy of this program ("main");
//   wait  - an ordinary cover (1400 x 1400 baseline JPEG at 256 px) submitted to the two-thread
//           art pool right after two hostile images of one kind: the time until it is decoded;
//   memory - favourites whose covers are --covers distinct URLs of one JPEG just under the core's
//           32 MiB cap that the app refuses (its last scan repeated), loaded through the model and
//           the real core as the favourites grid loads them, from a simulated speaker in a child
//           process (loopback only): the resident memory before, at the peak, once every load
//           has ended and 2 s later; with --cover webp the covers are an animated WebP whose first
//           frame is a 2047 x 2047 lossless RGBA image (16 MB), which the app shows;
//   lists - a list view over a paged list whose first page claims 4294967295 entries (clamped
//           to the largest int, as the model does): the GUI thread's time from the page's
//           arrival to the first painted rows, and the growth of the peak resident memory. The
//           "before" row is the same view over a model of 10,000,000 rows, which is what the
//           rows of a claim of that size were.

#include <QAbstractListModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "content/BrowseListModel.h"
#include "model/AppModel.h"
#include "model/ArtDecoders.h"
#include "model/ArtImages.h"
#include "model/PagedList.h"
#include "sim/sim.h"
#include "support/ArtFixtures.h"
#include "support/gui.h"

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// ---- measuring

struct Usage {
  double cpuMs;
  long peakKb;
};

// The peak resident memory of this process image (VmHWM: unlike ru_maxrss, it starts again at
// exec, so a child does not inherit the parent's peak).
long peakKb() {
  return long(ombrix_bench::memory().peak_kib);
}

Usage usage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const double cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
                     double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
  return {cpu, peakKb()};
}

double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// The decoding as the last round drove Qt's readers, for the "before" figures: every format
// through them, 64 MB allowed.
QImage decodeWithQtReaders(QByteArrayView bytes, int px) {
  const QByteArray format = ombrix::artFormat(bytes);
  if (format.isEmpty() || !ombrix::artComplete(bytes, format)) {
    return {};
  }
  return ombrix::decodeWithQtReader(bytes, format, px, 64);
}

QImage decode(QByteArrayView bytes, int px, bool before) {
  return before ? decodeWithQtReaders(bytes, px) : ombrix::decodeArt(bytes, px);
}

// The child: decodes one file and prints "cpu_ms peak_growth_kb width height".
int decodeChild(const QString& path, int px, bool before) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return 2;
  }
  const QByteArray bytes = file.readAll();
  const Usage start = usage();
  const QImage image = decode(bytes, px, before);
  const Usage end = usage();
  std::printf("%.0f %ld %d %d\n", end.cpuMs - start.cpuMs, end.peakKb - start.peakKb, image.width(),
              image.height());
  return 0;
}

// ---- the images

QImage gradient(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      line[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), 128);
    }
  }
  return image;
}

// A progressive JPEG whose last scan is repeated until the file reaches `bytes`.
QByteArray repeatedScans(QSize size, qsizetype bytes, bool detailed = false) {
  const QByteArray jpeg =
      artfixtures::encoded(detailed ? artfixtures::noise(size) : gradient(size), "jpeg", true);
  const qsizetype scan = artfixtures::lastScan(jpeg).size();
  return artfixtures::withRepeatedLastScan(jpeg, int((bytes - jpeg.size()) / scan) + 1);
}

// A small PNG carrying zTXt chunks that inflate to 1 MiB each, until the file reaches `bytes`.
QByteArray textChunks(qsizetype bytes) {
  const QByteArray png = artfixtures::encoded(gradient({64, 64}), "png");
  const qsizetype chunk = artfixtures::textChunk(1 << 20).size();
  return artfixtures::withTextChunks(png, int((bytes - png.size()) / chunk) + 1, 1 << 20);
}

QByteArray pngOf(QSize size, int depth, bool interlaced) {
  return artfixtures::pngWritten(gradient(size), depth, interlaced);
}

QByteArray jpegOf(QSize size, bool arithmetic, bool fullColour) {
  return artfixtures::jpegWritten(
      artfixtures::randomNoise(size),
      {.quality = 100, .arithmetic = arithmetic, .fullColour = fullColour});
}

QByteArray largestScanRepeated(QSize size, bool arithmetic, qsizetype bytes) {
  return artfixtures::withLargestScanRepeated(
      artfixtures::jpegWritten(artfixtures::randomNoise(size),
                               {.quality = 100, .arithmetic = arithmetic, .progressive = true}),
      bytes);
}

// An animated WebP on a canvas of `canvas` whose 1x1 frames fill `bytes` (one frame at least).
QByteArray webpOfTinyFrames(QSize canvas, qsizetype bytes) {
  QImage pixel(1, 1, QImage::Format_RGB32);
  pixel.fill(Qt::red);
  const artfixtures::WebpFrame frame{
      {1, 1}, artfixtures::webpImageChunks(artfixtures::encoded(pixel, "webp"))};
  const QByteArray one = artfixtures::animatedWebp(canvas, {frame});
  const qsizetype frameBytes =
      artfixtures::riffChunk("ANMF", QByteArray(16, '\0') + frame.imageChunks).size();
  const qsizetype frames = std::max<qsizetype>(1, 1 + (bytes - one.size()) / frameBytes);
  return artfixtures::animatedWebp(canvas, {frame}, int(frames));
}

// A lossless WebP of `size` whose pixels (of every colour and transparency) take 4 bytes each.
QByteArray denseLosslessWebp(QSize size) {
  return artfixtures::webpWritten(artfixtures::randomNoise(size, true), true);
}

struct Hostile {
  const char* name;
  std::function<QByteArray()> make;
  bool slowBefore;
};

std::vector<Hostile> allHostileImages() {
  return {
      {"progressive JPEG 4000x3000, last scan repeated, 1.8 MB",
       [] {
         return repeatedScans({4000, 3000}, 1800 << 10);
       },
       false},
      {"progressive JPEG 4000x3000, last scan repeated, 7.3 MB",
       [] {
         return repeatedScans({4000, 3000}, 7300 << 10);
       },
       false},
      {"progressive JPEG 4000x3000, last scan repeated, 32 MB",
       [] {
         return repeatedScans({4000, 3000}, 32 << 20);
       },
       true},
      {"progressive JPEG 4000x3000 of noise, last scan repeated, 32 MB",
       [] {
         return repeatedScans({4000, 3000}, 32 << 20, true);
       },
       true},
      // Slow before: about 15 s of CPU and 5 GB of memory for each decode.
      {"PNG with zTXt chunks (1 MiB inflated each), 1 MB", [] { return textChunks(1 << 20); },
       true},
      {"PNG with zTXt chunks (1 MiB inflated each), 8 MB", [] { return textChunks(8 << 20); },
       true},
      {"16-bit PNG 2800x2800",
       [] {
         return pngOf({2800, 2800}, 16, false);
       },
       false},
      {"interlaced PNG 4000x3000",
       [] {
         return pngOf({4000, 3000}, 8, true);
       },
       false},
      {"GIF claiming a 4000x3000 screen", [] { return artfixtures::gifClaiming(4000, 3000); },
       false},
      // Arithmetic coding: several times Huffman's time per byte. The Huffman ones beside them
      // are the densest JPEGs a cover could be.
      {"arithmetic JPEG 2000x2000 q100",
       [] {
         return jpegOf({2000, 2000}, true, false);
       },
       true},
      {"arithmetic JPEG 4000x3000 q100",
       [] {
         return jpegOf({4000, 3000}, true, false);
       },
       true},
      {"arithmetic JPEG 3500x3000 4:4:4 q100",
       [] {
         return jpegOf({3500, 3000}, true, true);
       },
       true},
      {"progressive arithmetic JPEG 4000x3000, largest scan repeated, 32 MB",
       [] {
         return largestScanRepeated({4000, 3000}, true, 32 << 20);
       },
       true},
      {"Huffman JPEG 4000x3000 q100",
       [] {
         return jpegOf({4000, 3000}, false, false);
       },
       true},
      {"Huffman JPEG 3500x3000 4:4:4 q100",
       [] {
         return jpegOf({3500, 3000}, false, true);
       },
       true},
      {"progressive Huffman JPEG 4000x3000, largest scan repeated, 32 MB",
       [] {
         return largestScanRepeated({4000, 3000}, false, 32 << 20);
       },
       true},
      // Animated WebP: Qt's reader composes frames on the canvas and reads every frame's header.
      {"animated WebP, 2000x2000 canvas, one 1x1 frame",
       [] {
         return webpOfTinyFrames({2000, 2000}, 0);
       },
       true},
      {"animated WebP, 1x1 canvas, 1x1 frames, 32 MB",
       [] {
         return webpOfTinyFrames({1, 1}, 32 << 20);
       },
       true},
      {"animated WebP, 2000x2000 canvas, 1x1 frames, 32 MB",
       [] {
         return webpOfTinyFrames({2000, 2000}, 32 << 20);
       },
       true},
      // Still and first-frame WebPs of legal size: the decoder's own memory (a lossless image is
      // held whole) and whatever copies of the bytes its driver makes.
      {"WebP: 30 MB ICC profile, then a lossless 2000x2000 image",
       [] {
         const QByteArray image =
             artfixtures::webpWritten(artfixtures::quarters({2000, 2000}, true), true);
         return artfixtures::webpWithProfile({2000, 2000}, artfixtures::webpImageChunks(image),
                                             30 << 20);
       },
       true},
      {"WebP: animation, first frame 2047x2047 lossless RGBA",
       [] {
         return artfixtures::animatedWebp(
             {2047, 2047},
             {{{2047, 2047}, artfixtures::webpImageChunks(denseLosslessWebp({2047, 2047}))}});
       },
       true},
      {"WebP: lossless RGBA 2047x2047",
       [] {
         return denseLosslessWebp({2047, 2047});
       },
       true},
      {"WebP: lossless RGBA 2800x2800",
       [] {
         return denseLosslessWebp({2800, 2800});
       },
       true},
      {"WebP: lossless 4000x3000",
       [] {
         return artfixtures::webpWritten(artfixtures::quarters({4000, 3000}, false), true);
       },
       true},
      {"WebP: lossy 4000x3000 of noise",
       [] {
         return artfixtures::webpWritten(artfixtures::randomNoise({4000, 3000}), false, 100);
       },
       true},
      {"WebP: lossy 4000x3000 of noise, quality 60",
       [] {
         return artfixtures::webpWritten(artfixtures::randomNoise({4000, 3000}), false, 60);
       },
       true},
      {"WebP: lossy 2500x2500 with alpha",
       [] {
         return artfixtures::webpWritten(artfixtures::randomNoise({2500, 2500}, true), false);
       },
       true},
      // Lossless streams whose entropy image names a group of prefix codes per 4 x 4 block: the
      // decoder builds tables for every group before it decodes a pixel.
      {"WebP: lossless 1024x1024, 65,536 groups of codes",
       [] { return artfixtures::losslessWebp(artfixtures::losslessWithGroups(1024, 16)); }, true},
      {"WebP: animation, first frame lossless 1024x1024, 65,536 groups of codes",
       [] {
         return artfixtures::animatedWebp(
             {1024, 1024},
             {{{1024, 1024},
               artfixtures::riffChunk("VP8L", artfixtures::losslessWithGroups(1024, 16))}});
       },
       true},
      {"WebP: lossy 1024x1024, alpha of 65,536 groups of codes",
       [] {
         return artfixtures::lossyWebpWithAlpha({1024, 1024},
                                                artfixtures::losslessWithGroups(1024, 16, false));
       },
       true},
      {"WebP: lossless 1024x1024, 256 groups of codes",
       [] { return artfixtures::losslessWebp(artfixtures::losslessWithGroups(1024, 8)); }, true},
      // What libwebp would read otherwise than the app: the last of two alpha chunks (the first
      // raw and one byte long, the second naming 65,536 groups of codes), and a first chunk that
      // is no image chunk, which it reads as a stream starting at the chunk's name.
      {"WebP: lossy 1024x1024, two alpha chunks",
       [] {
         return artfixtures::extendedWebp({1024, 1024},
                                          artfixtures::lossyChunksWithTwoAlphas({1024, 1024}, {}));
       },
       true},
      {"WebP: lossy 1024x1024, two alpha chunks, JUNK between",
       [] {
         return artfixtures::extendedWebp(
             {1024, 1024}, artfixtures::lossyChunksWithTwoAlphas(
                               {1024, 1024}, artfixtures::riffChunk("JUNK", QByteArray(6, 'j'))));
       },
       true},
      {"WebP: animation, first frame lossy 1024x1024, two alpha chunks",
       [] {
         return artfixtures::animatedWebp(
             {1024, 1024},
             {{{1024, 1024}, artfixtures::lossyChunksWithTwoAlphas({1024, 1024}, {})}});
       },
       true},
      {"WebP: simple format, first chunk no image chunk",
       [] { return artfixtures::webpOfTwoStreams(); }, true},
      // A legal cover whose alpha the decoder holds whole: 5 bytes a pixel.
      {"WebP: lossy 3000x3000 with a radial alpha",
       [] {
         return artfixtures::webpWritten(artfixtures::radialFade({3000, 3000}), false, 80, 4);
       },
       true},
  };
}

// The images whose name holds `match` (all of them when it is empty).
QString g_match;

std::vector<Hostile> hostileImages() {
  std::vector<Hostile> images = allHostileImages();
  std::erase_if(images, [](const Hostile& h) {
    return !QString::fromUtf8(h.name).contains(g_match, Qt::CaseInsensitive);
  });
  return images;
}

// ---- art

// The decoders of a previous build, run as `<its bench> --decode ... after`, for "main" rows.
QString g_previous;

void artFigures(const QString& self, const QDir& dir, bool before) {
  std::printf("art: one decode at 640 px, each in a process of its own\n");
  std::printf("%-58s %8s %-7s %9s %11s %s\n", "image", "size", "decoder", "CPU ms", "peak +MB",
              "result");
  for (const Hostile& h : hostileImages()) {
    const QByteArray bytes = h.make();
    const QString path = dir.filePath(QString::fromUtf8(h.name).replace(u' ', u'_') + u".img"_s);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    for (const int run : {0, 1, 2}) {
      const bool old = run == 0;
      if ((old && (!before || h.slowBefore)) || (run == 1 && g_previous.isEmpty())) {
        continue;
      }
      QProcess child;
      child.start(run == 1 ? g_previous : self,
                  {u"--decode"_s, path, u"640"_s, old ? u"before"_s : u"after"_s});
      child.waitForFinished(600'000);
      double cpu = 0;
      long peakKb = 0;
      int width = 0;
      int height = 0;
      std::sscanf(child.readAllStandardOutput().constData(), "%lf %ld %d %d", &cpu, &peakKb, &width,
                  &height);
      const std::string result =
          width > 0 ? std::to_string(width) + "x" + std::to_string(height) : "refused";
      std::printf("%-58s %7.1fM %-7s %9.0f %11.1f %s\n", h.name, double(bytes.size()) / 1048576.0,
                  old        ? "before"
                  : run == 1 ? "main"
                             : "after",
                  cpu, double(peakKb) / 1024.0, result.c_str());
      std::fflush(stdout);
    }
  }
}

void waitFigures(bool before) {
  std::printf("\nwait: an ordinary cover behind two hostile images on a two-thread pool\n");
  const QByteArray cover = artfixtures::encoded(artfixtures::noise({1400, 1400}), "jpeg");
  QThreadPool oldPool;
  oldPool.setMaxThreadCount(2);
  for (const Hostile& h : hostileImages()) {
    const QByteArray bytes = h.make();
    for (const bool old : {true, false}) {
      if (old && (!before || h.slowBefore)) {
        continue;
      }
      QThreadPool* pool = old ? &oldPool : ombrix::artPool();
      QElapsedTimer clock;
      clock.start();
      auto first = QtConcurrent::run(pool, [&] { return decode(bytes, 640, old); });
      auto second = QtConcurrent::run(pool, [&] { return decode(bytes, 640, old); });
      auto ordinary = QtConcurrent::run(pool, [&] { return decode(cover, 256, old); });
      // Polled: waitForFinished() would run a task still queued on this thread.
      const auto await = [](const QFuture<QImage>& future) {
        while (!future.isFinished()) {
          QThread::msleep(1);
        }
      };
      await(ordinary);
      const qint64 waited = clock.elapsed();
      await(first);
      await(second);
      std::printf("%-58s %-7s cover decoded after %6lld ms (hostile ones after %lld ms)\n", h.name,
                  old ? "before" : "after", static_cast<long long>(waited),
                  static_cast<long long>(clock.elapsed()));
      std::fflush(stdout);
    }
  }
}

// ---- the core's art memory

// The child: a simulated speaker serving the JPEG in `path` at /cover-0.jpg ... until its
// standard input closes. Prints "<manual address> <base URL>".
int serveArtChild(const QString& path, int count) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return 2;
  }
  const QByteArray jpeg = file.readAll();
  sim::Sim s(sim::Household::rooms(1));
  for (int i = 0; i < count; ++i) {
    s.speaker(0).serve("/cover-" + std::to_string(i) + ".jpg", jpeg.toStdString());
  }
  std::printf("%s %s\n", s.manual_ips().c_str(), s.speaker(0).base_url().c_str());
  std::fflush(stdout);
  char c = 0;
  while (std::fread(&c, 1, 1, stdin) == 1) {
  }
  return 0;
}

// A repeated-scan JPEG the app refuses at its scan limit, as large as the core takes.
QByteArray largestRefusedJpeg() {
  const qsizetype cap = qsizetype(32) << 20;
  QByteArray jpeg = repeatedScans({4000, 3000}, cap);
  const QByteArray scan = artfixtures::lastScan(jpeg);
  while (jpeg.size() > cap) {
    jpeg.remove(jpeg.lastIndexOf("\xFF\xD9") - scan.size(), scan.size());
  }
  return jpeg;
}

void memoryFigures(const QString& self, const QDir& dir, int count, bool webp) {
  // With --cover webp: an animation whose first frame is a 2047x2047 lossless RGBA image (16 MB),
  // which the app shows. Made and written before the figures start, and not kept.
  const QString path = dir.filePath(u"cover.jpg"_s);
  qsizetype coverBytes = 0;
  {
    const QByteArray cover =
        webp ? artfixtures::animatedWebp(
                   {2047, 2047},
                   {{{2047, 2047}, artfixtures::webpImageChunks(denseLosslessWebp({2047, 2047}))}})
             : largestRefusedJpeg();
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(cover);
    coverBytes = cover.size();
  }

  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start(self, {u"--serve-art"_s, path, QString::number(count)});
  if (!server.waitForReadyRead(30'000)) {
    std::printf("memory: the simulated speaker did not start\n");
    return;
  }
  const QList<QByteArray> where = server.readLine().trimmed().split(' ');
  if (where.size() != 2) {
    std::printf("memory: the simulated speaker did not say where it is\n");
    return;
  }
  ombrix::AppModel model;
  model.startCore(ombrix::CoreConfig{.cacheDir = dir.filePath(u"cache"_s).toStdString(),
                                     .manualIps = {where[0].toStdString()},
                                     .preferredInterface = std::nullopt,
                                     .disableSsdp = true,
                                     .enableS1Experimental = false,
                                     .forcePolling = false,
                                     .commandTimeoutMs = 0,
                                     .internetArt = false});
  if (!ombrix_bench::runUntil(
          [&] { return model.status().kind() == ombrix::CoreStatus::Kind::ready; }, 60s)) {
    std::printf("memory: the core never became ready\n");
    return;
  }
  ombrix_bench::runFor(1s);

  const long before = long(ombrix_bench::memory().rss_kib);
  // The peak from here on (writing 5 to clear_refs starts VmHWM again at the current size).
  std::ofstream("/proc/self/clear_refs") << "5";
  QElapsedTimer clock;
  clock.start();
  std::vector<QFuture<void>> loads;
  for (int i = 0; i < count; ++i) {
    const std::string key = where[1].toStdString() + "/cover-" + std::to_string(i) + ".jpg";
    loads.push_back(model.loadArt(key, 128));
  }
  ombrix_bench::runUntil(
      [&] {
        return std::all_of(loads.begin(), loads.end(),
                           [](const QFuture<void>& f) { return f.isFinished(); });
      },
      600s);
  const qint64 took = clock.elapsed();
  const long after = long(ombrix_bench::memory().rss_kib);
  const long peak = peakKb();
  ombrix_bench::runFor(2s);
  const long later = long(ombrix_bench::memory().rss_kib);
  std::printf(
      "memory: %d covers of one %.1f MB %s through the model and the core, %zu refused, in %lld "
      "ms\n  resident %.1f MB before, peak %.1f MB, %.1f MB when loaded, %.1f MB 2 s later\n",
      count, double(coverBytes) / 1048576.0, webp ? "WebP" : "JPEG", model.artRefused().size(),
      static_cast<long long>(took), double(before) / 1024.0, double(peak) / 1024.0,
      double(after) / 1024.0, double(later) / 1024.0);
  std::fflush(stdout);
  model.stopCore();
  server.closeWriteChannel();
  server.waitForFinished(10'000);
}

// ---- lists

// A view shown over `model` (empty until `arrive` runs), then timed from `arrive` to its rows
// painted: the GUI thread's time and the growth of the peak resident memory.
void listRow(const char* name, QAbstractItemModel* model, const std::function<void()>& arrive) {
  QListView view;
  view.setUniformItemSizes(true);
  view.resize(600, 700);
  view.setModel(model);
  view.show();
  view.viewport()->repaint();
  QApplication::processEvents();
  {
    // Fonts and glyphs are ready before the clock starts, as in the app, which has drawn text.
    QImage warm(200, 40, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&warm);
    painter.setFont(view.font());
    painter.drawText(QRect(0, 0, 200, 40), u"Entry 0123456789 "_s + QString::number(1234567));
  }
  const Usage start = usage();
  const double cpuStart = threadCpuMs();
  QElapsedTimer clock;
  clock.start();
  arrive();
  QApplication::processEvents();
  view.viewport()->repaint();
  const qint64 took = clock.nsecsElapsed();
  const double cpu = threadCpuMs() - cpuStart;
  const Usage end = usage();
  std::printf("%-48s rows %9d  GUI %7.1f ms (CPU %7.1f ms)  peak +%.1f MB\n", name,
              model->rowCount(), double(took) / 1e6, cpu,
              double(end.peakKb - start.peakKb) / 1024.0);
  std::fflush(stdout);
}

class PlainRows final : public QAbstractListModel {
 public:
  void setRows(int rows) {
    beginInsertRows({}, 0, rows - 1);
    m_rows = rows;
    endInsertRows();
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : m_rows;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
  }

 private:
  int m_rows = 0;
};

void listFigures(bool before) {
  std::printf("\nlists: a list view from the first page's arrival to its painted rows\n");
  if (before) {
    for (const int claimed : {10'000'000, ombrix::PagedListBase::kMaxRows}) {
      PlainRows rows;
      listRow(claimed == ombrix::PagedListBase::kMaxRows ? "(plain rows, as many as now shown)"
                                                         : "before: rows = a claimed 10,000,000",
              &rows, [&rows, claimed] { rows.setRows(claimed); });
    }
    return;
  }
  ombrix::PagedList<ombrix::BrowseItem> list([](int offset, int limit) {
    ombrix::ListPage<ombrix::BrowseItem> page;
    page.total = std::numeric_limits<int>::max();
    for (int i = 0; i < limit; ++i) {
      ombrix::BrowseItem item;
      item.id = std::to_string(offset + i);
      item.title = "Entry " + item.id;
      page.items.push_back(item);
    }
    return QtFuture::makeReadyFuture(ombrix::PageResult<ombrix::BrowseItem>(std::move(page)));
  });
  BrowseListModel rows;
  rows.setList(&list);
  listRow("after: a first page claiming 4294967295", &rows, [&list] {
    (void)list.loadInitial(ombrix::PagedListBase::kPageSize);
    while (!list.total()) {
      QApplication::processEvents();
    }
  });
  rows.setList(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--serve-art") {
    QCoreApplication app(argc, argv);
    return serveArtChild(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
  }
  if (argc >= 5 && std::string(argv[1]) == "--decode") {
    QCoreApplication app(argc, argv);
    return decodeChild(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]),
                       std::string(argv[4]) == "before");
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // As the application starts: the memory figures are its own.
  ombrix::returnLargeArtBlocksWhenFreed();
  QApplication app(argc, argv);
  bool before = false;
  int covers = 18;
  bool webpCover = false;
  QString only;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--before") {
      before = true;
    } else if (std::string(argv[i]) == "--only" && i + 1 < argc) {
      only = QString::fromLocal8Bit(argv[++i]);
    } else if (std::string(argv[i]) == "--match" && i + 1 < argc) {
      g_match = QString::fromLocal8Bit(argv[++i]);
    } else if (std::string(argv[i]) == "--covers" && i + 1 < argc) {
      covers = std::atoi(argv[++i]);
    } else if (std::string(argv[i]) == "--cover" && i + 1 < argc) {
      webpCover = std::string(argv[++i]) == "webp";
    } else if (std::string(argv[i]) == "--previous" && i + 1 < argc) {
      g_previous = QString::fromLocal8Bit(argv[++i]);
    }
  }
  QTemporaryDir dir;
  if (only.isEmpty() || only == u"art"_s) {
    artFigures(QCoreApplication::applicationFilePath(), QDir(dir.path()), before);
    waitFigures(before);
  }
  if (only.isEmpty() || only == u"memory"_s) {
    memoryFigures(QCoreApplication::applicationFilePath(), QDir(dir.path()), covers, webpCover);
  }
  if (only.isEmpty() || only == u"lists"_s) {
    listFigures(before);
  }
  return 0;
}

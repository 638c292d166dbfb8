// The Retro page in the web engine, as the Retro window hosts it: the time from loading the page
// to its "ready" (the first load, then warm reloads), the resident memory of the browser process
// (this one) and the engine's renderer processes together, and the CPU they use while a group
// plays and the page only shows it.
//
//   ombrix_bench_retro_page [--runs N] [--idle SECONDS] [--transport playing|paused|none]
//                           [--hidden 1] [--count-callbacks 1] [--crafted N]
//                           [--crafted-entry NAME] [--crafted-wrap ba]
//
// --hidden 1: the view is never shown, as when the app has loaded the Retro window's page ahead
// of its first show.
// --count-callbacks 1: also counts the page's timer and animation-frame callbacks over the idle
// time, by source, to find what keeps the renderer busy while nothing changes.
//
// --crafted N: the skin shown is a little user skin whose first N bitmaps (main, pledit, eqmain)
// each declare 16384 x 16384 pixels in 1 KB, handed over as the app hands a user's skin (checked
// and packed by the skin reader), instead of the built-in one; the peaks show what the engine's
// processes took for it.
//
// --crafted-entry NAME: the skin shown is the built-in skin with one more entry of that name (its
// bytes as given, a "\xHH" an escaped byte) holding such a bitmap (with --crafted-wrap ba, inside
// an OS/2 bitmap array's header of 14 bytes), handed over in the same way.
//
// Runs under an X server (xvfb-run). Chromium's sandbox cannot run as root: for root only, it is
// turned off here, as in the tests; the product keeps it.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "SkinArchives.h"
#include "retro/RetroMessages.h"
#include "retro/RetroWebPage.h"
#include "support/web_engine.h"

namespace {

using namespace ombrix;

using bench::waitFor;

// Runs the event loop for `ms` milliseconds.
void idleFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// This process and every process below it.
std::vector<int> processTree() {
  std::vector<int> tree{static_cast<int>(getpid())};
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
      bool number = false;
      const int pid = entry.toInt(&number);
      if (!number) {
        continue;
      }
      QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
      if (!stat.open(QIODevice::ReadOnly)) {
        continue;
      }
      const QByteArray line = stat.readAll();
      const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
      if (fields.size() > 1 && fields[1].toInt() == tree[i]) {
        tree.push_back(pid);
      }
    }
  }
  return tree;
}

// The value of `key` ("Rss:", "VmHWM:" ...) in /proc/<pid>/<file>, in kB; 0 when there is none.
long procKb(int pid, const char* file, const QByteArray& key) {
  QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1StringView(file)));
  if (!f.open(QIODevice::ReadOnly)) {
    return 0;
  }
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() >= 2 && parts[0] == key) {
      return parts[1].toLong();
    }
  }
  return 0;
}

// Resident and proportional set sizes in kB, summed over the tree.
std::pair<long, long> memoryKb() {
  long rss = 0;
  long pss = 0;
  for (const int pid : processTree()) {
    rss += procKb(pid, "smaps_rollup", "Rss:");
    pss += procKb(pid, "smaps_rollup", "Pss:");
  }
  return {rss, pss};
}

// The peak resident set (VmHWM, kB) of each process of the tree since it started, by pid.
std::map<int, long> peakKbByProcess() {
  std::map<int, long> peaks;
  for (const int pid : processTree()) {
    peaks[pid] = procKb(pid, "status", "VmHWM:");
  }
  return peaks;
}

// CPU time (user + system, clock ticks) of each process of the tree, by pid.
std::map<int, long> cpuTicksByProcess() {
  std::map<int, long> ticks;
  for (const int pid : processTree()) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
      continue;
    }
    const QByteArray line = stat.readAll();
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() > 12) {
      ticks[pid] = f[11].toLong() + f[12].toLong();  // utime, stime
    }
  }
  return ticks;
}

long sum(const std::map<int, long>& ticks) {
  long total = 0;
  for (const auto& [pid, t] : ticks) {
    total += t;
  }
  return total;
}

// What a process of the tree is: "browser" for this one, else the engine's --type (renderer,
// gpu-process, utility, zygote).
QString processKind(int pid) {
  if (pid == static_cast<int>(getpid())) {
    return QStringLiteral("browser");
  }
  QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) {
    return QStringLiteral("?");
  }
  for (const QByteArray& arg : f.readAll().split('\0')) {
    if (arg.startsWith("--type=")) {
      return QString::fromLatin1(arg.mid(7));
    }
  }
  return QStringLiteral("other");
}

// Wraps the page's timers and animation-frame requests so that each callback run is counted by
// kind, delay and the first words of its source.
constexpr const char* kCallbackCounter = R"js((() => {
  const counts = new Map();
  const label = (kind, fn, ms) =>
    `${kind} ${ms ?? ""} ${String(fn).replace(/\s+/g, " ").slice(0, 90)}`;
  const counted = (kind, fn, ms) => {
    if (typeof fn !== "function") return fn;
    const key = label(kind, fn, ms);
    return function (...args) {
      counts.set(key, (counts.get(key) || 0) + 1);
      return fn.apply(this, args);
    };
  };
  const timeout = window.setTimeout;
  const interval = window.setInterval;
  const frame = window.requestAnimationFrame;
  window.setTimeout = (fn, ms, ...rest) => timeout(counted("timeout", fn, ms), ms, ...rest);
  window.setInterval = (fn, ms, ...rest) => interval(counted("interval", fn, ms), ms, ...rest);
  window.requestAnimationFrame = (fn) => frame(counted("frame", fn));
  const post = MessagePort.prototype.postMessage;
  MessagePort.prototype.postMessage = function (...args) {
    counts.set("MessagePort.postMessage", (counts.get("MessagePort.postMessage") || 0) + 1);
    return post.apply(this, args);
  };
  window.__callbackCounts = {
    reset: () => counts.clear(),
    report: () => JSON.stringify([...counts].sort((a, b) => b[1] - a[1])),
  };
})();)js";

// Runs `source` in the page and returns its result as text.
QString runScript(QWebEnginePage* page, const QString& source) {
  QString result;
  bool answered = false;
  page->runJavaScript(source, [&](const QVariant& v) {
    result = v.toString();
    answered = true;
  });
  waitFor([&] { return answered; }, 10'000);
  return result;
}

// `text` with each "\xHH" read as the byte it stands for.
QByteArray unescaped(const char* text) {
  QByteArray out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) != 0 &&
        std::isxdigit(static_cast<unsigned char>(p[3])) != 0) {
      out.append(static_cast<char>(std::stoi(std::string(p + 2, 2), nullptr, 16)));
      p += 3;
    } else {
      out.append(*p);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  double idle = 30;
  std::string transport = "playing";
  bool hidden = false;
  bool countCallbacks = false;
  int crafted = 0;
  QByteArray craftedEntry;
  bool bitmapArray = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--runs") {
      runs = std::atoi(argv[i + 1]);
    } else if (key == "--idle") {
      idle = std::atof(argv[i + 1]);
    } else if (key == "--transport") {
      transport = argv[i + 1];
    } else if (key == "--hidden") {
      hidden = std::atoi(argv[i + 1]) != 0;
    } else if (key == "--count-callbacks") {
      countCallbacks = std::atoi(argv[i + 1]) != 0;
    } else if (key == "--crafted") {
      crafted = std::clamp(std::atoi(argv[i + 1]), 0, 3);
    } else if (key == "--crafted-entry") {
      craftedEntry = unescaped(argv[i + 1]);
    } else if (key == "--crafted-wrap") {
      bitmapArray = std::string(argv[i + 1]) == "ba";
    }
  }
  bench::prepareWebEngine();
  QApplication app(argc, argv);

  const QString folder = QStringLiteral(OMBRIX_RETRO_PAGE);
  const QTemporaryDir userSkins;
  if (crafted > 0) {
    const std::vector<QByteArray> names = {"main.bmp", "pledit.bmp", "eqmain.bmp"};
    QFile skin(userSkins.filePath(QStringLiteral("Crafted.wsz")));
    if (!skin.open(QIODevice::WriteOnly) ||
        skin.write(ombrix::testing::hugeBitmapSkin({names.begin(), names.begin() + crafted})) < 0) {
      std::printf("cannot write the crafted skin\n");
      return 1;
    }
  }
  if (!craftedEntry.isEmpty()) {
    crafted = 1;
    QFile builtIn(folder + QStringLiteral("/skins/ombrix-classic.wsz"));
    QFile skin(userSkins.filePath(QStringLiteral("Crafted.wsz")));
    const QByteArray huge = ombrix::testing::rleBitmap(16384, 16384);
    std::vector<ombrix::testing::ZipEntry> entries;
    if (builtIn.open(QIODevice::ReadOnly)) {
      entries = ombrix::testing::storedEntries(builtIn.readAll());
    }
    entries.push_back(ombrix::testing::storedEntry(
        craftedEntry, bitmapArray ? QByteArray("BA") + QByteArray(12, '\0') + huge : huge));
    if (entries.size() < 2 || !skin.open(QIODevice::WriteOnly) ||
        skin.write(ombrix::testing::zipArchive(entries)) < 0) {
      std::printf("cannot write the crafted skin\n");
      return 1;
    }
  }
  QWebEngineProfile* profile = RetroWebPage::makeProfile(
      RetroResolver(folder, retroSkinReader(folder, userSkins.path())), &app);
  QWebEngineView view;
  auto* page = new RetroWebPage(profile, &view);
  view.setPage(page);
  if (countCallbacks) {
    QWebEngineScript counter;
    counter.setName(QStringLiteral("callback-counter"));
    counter.setSourceCode(QString::fromLatin1(kCallbackCounter));
    counter.setInjectionPoint(QWebEngineScript::DocumentCreation);
    counter.setWorldId(QWebEngineScript::MainWorld);
    page->scripts().insert(counter);
  }
  int readies = 0;
  QObject::connect(page, &RetroWebPage::posted, [&](const QJsonValue& body) {
    if (body.toObject().value(QStringLiteral("cmd")).toString() == QStringLiteral("ready")) {
      ++readies;
    }
  });
  view.resize(275, 290);
  if (!hidden) {
    view.show();
  }

  std::printf("load to ready (ms):");
  for (int run = 0; run < runs; ++run) {
    const int before = readies;
    QElapsedTimer t;
    t.start();
    view.load(QUrl(QString::fromLatin1(RetroWebPage::kPageUrl)));
    if (!waitFor([&] { return readies > before; }, 60'000)) {
      std::printf(" timed out\n");
      return 1;
    }
    std::printf(" %s%lld", run == 0 ? "cold " : "", static_cast<long long>(t.elapsed()));
    std::fflush(stdout);
  }
  std::printf("\n");

  // A group that plays from its queue, shown with the built-in skin.
  Group g;
  g.coordinatorId = "RINCON_K";
  g.displayName = "Kitchen";
  g.transport = transport == "paused" ? TransportState::pausedPlayback : TransportState::playing;
  g.groupVolume = 40;
  g.positionMs = 12'000;
  g.positionSampledAtMs = epochMs(std::chrono::system_clock::now());
  g.nowPlaying = NowPlaying{"Harbour Lights", std::string("The Quiet Coast"),
                            std::nullopt,     std::nullopt,
                            245'000,          std::nullopt,
                            "x-file:1",       1};
  std::vector<QueueItem> queue;
  for (uint32_t i = 0; i < 50; ++i) {
    queue.push_back({i + 1, "Track " + std::to_string(i + 1), std::string("Artist"), std::nullopt,
                     200'000, std::nullopt});
  }
  page->sendMessage(
      crafted > 0 ? skinMessage(QStringLiteral("Crafted"), skinUrl(QStringLiteral("Crafted.wsz")))
                  : skinMessage(QStringLiteral("Ombrix Classic"),
                                skinUrl(QStringLiteral("ombrix-classic.wsz"))));
  page->sendMessage(groupsMessage({g}, g.coordinatorId));
  // "none": no group selected, the player shows nothing (the engine's own idle cost).
  page->sendMessage(
      stateMessage(transport == "none" ? nullptr : &g, std::chrono::system_clock::now()));
  page->sendMessage(queueMessage(transport == "none" ? std::vector<QueueItem>{} : queue, 1U));
  // "loaded", or "failed" when the page wore the built-in skin in its place.
  QString skinStatus;
  waitFor(
      [&] {
        bool answered = false;
        page->runJavaScript(QStringLiteral("window.ombrix.status.skin"), [&](const QVariant& v) {
          skinStatus = v.toString();
          answered = true;
        });
        waitFor([&] { return answered; }, 10'000);
        return skinStatus == QStringLiteral("loaded") || skinStatus == QStringLiteral("failed");
      },
      60'000);
  const bool loaded = skinStatus == QStringLiteral("loaded");
  // Let the first paint and the skin's decoding settle before measuring.
  idleFor(2'000);

  if (countCallbacks) {
    runScript(page, QStringLiteral("window.__callbackCounts.reset()"));
  }
  const long hz = sysconf(_SC_CLK_TCK);
  const std::map<int, long> ticks0 = cpuTicksByProcess();
  QElapsedTimer wall;
  wall.start();
  idleFor(static_cast<int>(idle * 1000));
  const double seconds = wall.elapsed() / 1000.0;
  const std::map<int, long> ticks1 = cpuTicksByProcess();
  const double cpu =
      100.0 * static_cast<double>(sum(ticks1) - sum(ticks0)) / static_cast<double>(hz) / seconds;
  const auto [rss, pss] = memoryKb();
  std::printf("skin loaded: %s (%s)\n", loaded ? "yes" : "no",
              skinStatus.isEmpty() ? "no answer" : qPrintable(skinStatus));
  long peakSum = 0;
  std::printf("peak resident (VmHWM) by process:");
  for (const auto& [pid, peak] : peakKbByProcess()) {
    peakSum += peak;
    std::printf(" %s %.0f MB", qPrintable(processKind(pid)), peak / 1024.0);
  }
  std::printf("; summed %.0f MB\n", peakSum / 1024.0);
  std::printf("processes: %zu (this one and the engine's)\n", processTree().size());
  std::printf("memory: RSS %.0f MB summed, PSS %.0f MB (shared pages counted once)\n", rss / 1024.0,
              pss / 1024.0);
  std::printf(
      "CPU while the %spage shows %s: %.2f %% of one core over %.0f s\n", hidden ? "hidden " : "",
      transport == "none" ? "no group" : ("a " + transport + " group").c_str(), cpu, seconds);
  // Where it went: each process's share over the same interval.
  std::printf("by process:");
  for (const auto& [pid, t] : ticks1) {
    const auto before = ticks0.find(pid);
    const long used = t - (before != ticks0.end() ? before->second : 0);
    std::printf(" %s %.2f %%", qPrintable(processKind(pid)),
                100.0 * static_cast<double>(used) / static_cast<double>(hz) / seconds);
  }
  std::printf("\n");
  if (countCallbacks) {
    std::printf("callbacks over the idle time: %s\n",
                qPrintable(runScript(page, QStringLiteral("window.__callbackCounts.report()"))));
  }
  bool answered = false;
  page->runJavaScript(QStringLiteral("document.getAnimations().map(a => a.animationName + ' ' +"
                                     " (a.effect.target.id || a.effect.target.className))"
                                     ".join(', ')"),
                      [&](const QVariant& v) {
                        std::printf("running animations: %s\n", qPrintable(v.toString()));
                        answered = true;
                      });
  waitFor([&] { return answered; }, 10'000);
  return 0;
}

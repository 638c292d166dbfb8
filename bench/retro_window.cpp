// The Retro window as the app opens it: from show() to the first frame that has the skin painted,
// in a fresh process (cold: the web engine starts too; and with the page loaded hidden
// beforehand) and again after a close (the page kept
// running hidden); and from a change at a simulated speaker to the frame in which the page shows
// it, over the real core.
//
//   ombrix_bench_retro_window [--cold N] [--reopen N] [--changes N]
//   ombrix_bench_retro_window --title-bytes N
//
// --cold N runs N fresh processes that open the window cold and N that first load its page
// hidden, as the app does at launch for a window used before, and then open it.
//
// Runs under an X server (xvfb-run). Chromium's sandbox cannot run as root: for root only, it is
// turned off here, as in the tests; the product keeps it.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/AppModel.h"
#include "retro/RetroWebPage.h"
#include "retro/RetroWindowController.h"
#include "shell/AppSettings.h"
#include "shell/platform/DefaultsStore.h"
#include "sim/sim.h"
#include "support/web_engine.h"

namespace {

using namespace ombrix;
using namespace Qt::StringLiterals;
namespace sim = wexo_sim;

using bench::waitFor;

// The built-in skin's teal title bar is in the window's picture.
bool skinPainted(QWidget* window) {
  const QImage image = window->grab().toImage();
  if (image.isNull() || image.width() <= 60) {
    return false;
  }
  const QColor c = image.pixelColor(60, 4);
  return c.green() > c.red() + 20;
}

QVariant eval(RetroWindowController& controller, const QString& script) {
  auto result = std::make_shared<std::optional<QVariant>>();
  controller.page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
  waitFor([&] { return result->has_value(); }, 10'000);
  return result->value_or(QVariant());
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) {
    return 0;
  }
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

void printSeries(const char* name, const std::vector<double>& v) {
  std::printf("%s: n %zu, p50 %.1f ms, p90 %.1f ms, max %.1f ms\n", name, v.size(),
              percentile(v, 0.5), percentile(v, 0.9), v.empty() ? 0.0 : percentile(v, 1.0));
}

double nowEpochMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Window {
  QTemporaryDir dir;
  DefaultsStore store{dir.filePath(u"settings.json"_s)};
  AppSettings settings{store};
  std::unique_ptr<RetroWindowController> controller;

  explicit Window(AppModel& model) {
    settings.setRetroScale(1);
    controller = std::make_unique<RetroWindowController>(
        model, settings, RetroSkinStore(dir.filePath(u"Skins"_s)), QStringLiteral(OMBRIX_RETRO_PAGE));
  }
  // When the page last said "ready", in ms after the last open() began.
  double readyMs = -1;

  // show() to the first picture with the skin; -1 when it never came.
  double open() {
    QElapsedTimer t;
    t.start();
    readyMs = -1;
    QObject::connect(controller.get(), &RetroWindowController::readyChanged, controller.get(),
                     [this, t](bool ready) {
                       if (ready) {
                         readyMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
                       }
                     }, Qt::SingleShotConnection);
    controller->show(false);
    // No skin is sent before "ready": until then the window is not grabbed, as each grab takes
    // the GUI thread, which also answers the page's requests for its files.
    if (!waitFor([&] { return controller->isVisible() && controller->isReady() &&
                              skinPainted(controller->window()); },
                 60'000, 2)) {
      return -1;
    }
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
  }
};

// Opens the window in this fresh process. `prepared`: as the app does for a window that was used
// before, the page is loaded hidden first and the window is opened once it has its skin.
int coldChild(bool prepared) {
  AppModel model;
  Window window(model);
  if (prepared) {
    QElapsedTimer t;
    t.start();
    window.controller->prepare();
    if (!waitFor([&] { return window.controller->isReady(); }, 60'000) ||
        !waitFor([&] { return eval(*window.controller, u"window.ombrix.status.skin"_s) ==
                              u"loaded"_s; }, 60'000)) {
      return 1;
    }
    std::printf("prepared_ms=%.1f\n", static_cast<double>(t.nsecsElapsed()) / 1e6);
    // The user comes later.
    waitFor([] { return false; }, 500);
  }
  const double shownAt = nowEpochMs();
  const double ms = window.open();
  // Where the time went, from the page's own clock: the navigation's start (the engine and its
  // renderer running), the document fetched, the scripts run (DOMContentLoaded), each resource.
  const QVariant marks = eval(*window.controller,
      u"(() => { const n = performance.getEntriesByType('navigation')[0] || {};"
      " const o = performance.timeOrigin; const r = (t) => (o + t).toFixed(1);"
      " return ['origin ' + o.toFixed(1), 'response ' + r(n.responseEnd || 0),"
      " 'dcl ' + r(n.domContentLoadedEventEnd || 0)].concat("
      "  performance.getEntriesByType('resource').map(e => e.name.split('/').pop() + ' '"
      "  + r(e.startTime) + '-' + r(e.responseEnd))).join(';'); })()"_s);
  QStringList parts;
  for (const QString& part : marks.toString().split(u';')) {
    const QStringList f = part.split(u' ');
    if (f.size() != 2) {
      continue;
    }
    QStringList times;
    for (const QString& t : f[1].split(u'-')) {
      times << QString::number(t.toDouble() - shownAt, 'f', 0);
    }
    parts << f[0] + u' ' + times.join(u'-');
  }
  if (!prepared) {
    std::fprintf(stderr, "cold breakdown (ms after show): %s\n", qPrintable(parts.join(u", ")));
  }
  std::printf("ready_ms=%.1f cold_ms=%.1f\n", window.readyMs, ms);
  return ms < 0 ? 1 : 0;
}

// The core on one simulated speaker, without discovery or files.
CoreConfig speakerConfig(const sim::Speaker& speaker) {
  return CoreConfig{.cacheDir = "",
                    .manualIps = {speaker.address()},
                    .preferredInterface = std::nullopt,
                    .disableSsdp = true,
                    .enableS1Experimental = false,
                    .forcePolling = false,
                    .commandTimeoutMs = 2000,
                    .internetArt = false};
}

// The resident memory of this process's web renderers, in MB.
double rendererRssMb() {
  const auto field = [](const QString& path, const QByteArray& key) -> QByteArray {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      return {};
    }
    for (const QByteArray& line : f.readAll().split('\n')) {
      if (line.startsWith(key)) {
        return line.mid(key.size()).trimmed();
      }
    }
    return {};
  };
  const QString self = QString::number(QCoreApplication::applicationPid());
  double kb = 0;
  for (const QString& pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
    if (pid.toLongLong() <= 0) {
      continue;
    }
    QFile cmd(u"/proc/"_s + pid + u"/cmdline"_s);
    if (!cmd.open(QIODevice::ReadOnly) || !cmd.readAll().contains("QtWebEngineProcess")) {
      continue;
    }
    // Without the sandbox a renderer is forked from a zygote and keeps its command line: the
    // engine's processes below the zygotes (this process's children) are the renderers.
    QString at = QString::fromLatin1(field(u"/proc/"_s + pid + u"/status"_s, "PPid:"));
    if (at == self) {
      continue;
    }
    for (int depth = 0; depth < 8 && !at.isEmpty() && at != self && at != u"1"_s; ++depth) {
      at = QString::fromLatin1(field(u"/proc/"_s + at + u"/status"_s, "PPid:"));
    }
    if (at == self) {
      kb += field(u"/proc/"_s + pid + u"/status"_s, "VmRSS:").split(' ').value(0).toDouble();
    }
  }
  return kb / 1024.0;
}

// The window opened on a group that plays a track whose title, artist and album are `bytes`
// long each: whether and when the skin is painted, and the renderers' memory at its peak while
// it loads and 10 s after.
int longTitle(size_t bytes) {
  sim::Sim speakers{sim::Household::three_rooms()};
  sim::Speaker& bedroom = speakers.speaker("Bedroom");
  sim::Item track = sim::track("x");
  track.title = std::string(bytes, 'W');
  track.creator = std::string(bytes, 'A');
  track.album = std::string(bytes, 'B');
  bedroom.set_queue({track});
  bedroom.set_transport_state("PLAYING");
  AppModel model;
  model.startCore(speakerConfig(bedroom));
  const auto titled = [&] {
    const std::optional<Group> g = model.group(bedroom.uuid());
    return g && g->nowPlaying && g->nowPlaying->title.size() > 1;
  };
  if (!waitFor(titled, 60'000)) {
    std::printf("the long title never reached the model\n");
    return 1;
  }
  model.setSelectedCoordinatorId(bedroom.uuid());
  const size_t modelBytes = model.group(bedroom.uuid())->nowPlaying->title.size();
  Window window(model);
  double peak = 0;
  QElapsedTimer t;
  t.start();
  window.controller->show(false);
  double paintedMs = -1;
  waitFor(
      [&] {
        peak = std::max(peak, rendererRssMb());
        if (window.controller->isReady() && skinPainted(window.controller->window())) {
          paintedMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
          return true;
        }
        return false;
      },
      60'000, 100);
  waitFor(
      [&] {
        peak = std::max(peak, rendererRssMb());
        return false;
      },
      10'000, 100);
  std::printf(
      "Retro window, long title: %zu bytes each of title, artist and album (%zu in the "
      "model)\n",
      bytes, modelBytes);
  if (paintedMs < 0) {
    std::printf("  skin never painted within 60 s\n");
  } else {
    std::printf("  skin painted after %.0f ms\n", paintedMs);
  }
  std::printf("  renderer RSS: peak %.0f MB, 10 s after %.0f MB\n", peak, rendererRssMb());
  window.controller.reset();
  model.stopCore();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int cold = 5;
  int reopen = 10;
  int changes = 60;
  bool child = false;
  bool prepared = false;
  size_t titleBytes = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--child") {
      child = true;
    } else if (key == "--prepared") {
      prepared = true;
    } else if (i + 1 < argc && key == "--cold") {
      cold = std::atoi(argv[++i]);
    } else if (i + 1 < argc && key == "--reopen") {
      reopen = std::atoi(argv[++i]);
    } else if (i + 1 < argc && key == "--changes") {
      changes = std::atoi(argv[++i]);
    } else if (i + 1 < argc && key == "--title-bytes") {
      titleBytes = static_cast<size_t>(std::atoll(argv[++i]));
    }
  }
  bench::prepareWebEngine();
  QApplication app(argc, argv);
  if (child) {
    return coldChild(prepared);
  }
  if (titleBytes > 0) {
    return longTitle(titleBytes);
  }

  // Cold: each in a process of its own, one after the other; then as many whose page was loaded
  // hidden before the window was opened.
  std::vector<double> colds;
  std::vector<double> coldReadies;
  std::vector<double> preparations;
  std::vector<double> preparedOpens;
  for (int run = 0; run < 2 * cold; ++run) {
    const bool prepare = run >= cold;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{u"--child"_s};
    if (prepare) {
      args << u"--prepared"_s;
    }
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(120'000);
    const QByteArray out = p.readAllStandardOutput();
    const qsizetype preparedAt = out.indexOf("prepared_ms=");
    const qsizetype ready = out.indexOf("ready_ms=");
    const qsizetype painted = out.indexOf("cold_ms=");
    if (ready < 0 || painted < ready) {
      continue;
    }
    const double paintedMs = out.mid(painted + 8).trimmed().toDouble();
    if (!prepare) {
      coldReadies.push_back(out.mid(ready + 9, painted - ready - 9).trimmed().toDouble());
      colds.push_back(paintedMs);
    } else if (preparedAt >= 0) {
      preparations.push_back(out.mid(preparedAt + 12, ready - preparedAt - 12).trimmed().toDouble());
      preparedOpens.push_back(paintedMs);
    }
  }
  printSeries("opened cold, to the page's ready", coldReadies);
  printSeries("opened cold, to the skin painted", colds);
  printSeries("loaded hidden (prepare), to the skin loaded", preparations);
  printSeries("opened first after loading hidden, to the skin painted", preparedOpens);

  // One group on a simulated speaker, over the real core.
  sim::Sim speakers{sim::Household::three_rooms()};
  sim::Speaker& bedroom = speakers.speaker("Bedroom");
  bedroom.set_queue({sim::track("Harbour Lights"), sim::track("Low Tide")});
  bedroom.set_transport_state("PAUSED_PLAYBACK");
  AppModel model;
  model.startCore(speakerConfig(bedroom));
  if (!waitFor([&] { return model.group(bedroom.uuid()).has_value(); }, 60'000)) {
    std::printf("the speaker never arrived\n");
    return 1;
  }
  model.setSelectedCoordinatorId(bedroom.uuid());
  Window window(model);
  if (window.open() < 0 || !waitFor([&] { return window.controller->isReady(); }, 60'000)) {
    std::printf("the window never showed its skin\n");
    return 1;
  }

  std::vector<double> reopens;
  for (int run = 0; run < reopen; ++run) {
    window.controller->close();
    waitFor([] { return false; }, 200);
    const double ms = window.open();
    if (ms >= 0) {
      reopens.push_back(ms);
    }
  }
  printSeries("opened again after a close, to the skin painted", reopens);

  // The page notes when a frame after each state it was sent is drawn.
  eval(*window.controller,
       u"(() => { const receive = window.ombrix.receive; window.shownAt = {};"
       " window.ombrix.receive = (m) => { receive(m);"
       "   if (m.type === 'state' && m.group) { const v = m.group.volume;"
       "     requestAnimationFrame(() => { if (!(v in window.shownAt))"
       "       window.shownAt[v] = performance.timeOrigin + performance.now(); }); } };"
       " return true; })()"_s);
  std::vector<double> latencies;
  for (int i = 0; i < changes; ++i) {
    const int volume = 30 + i % 60;
    eval(*window.controller, u"delete window.shownAt[%1]; true"_s.arg(volume));
    waitFor([] { return false; }, 100);
    const double sent = nowEpochMs();
    bedroom.set_volume(static_cast<uint32_t>(volume));
    double shown = -1;
    waitFor(
        [&] {
          const QVariant v = eval(*window.controller, u"window.shownAt[%1]"_s.arg(volume));
          shown = v.isValid() ? v.toDouble() : -1;
          return shown > 0;
        },
        10'000, 5);
    if (shown > 0) {
      latencies.push_back(shown - sent);
    }
  }
  printSeries("speaker change to the frame showing it", latencies);
  window.controller.reset();
  model.stopCore();
  return 0;
}

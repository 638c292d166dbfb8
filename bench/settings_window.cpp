// The settings window opened to its first painted frame: from the request to open it (the window
// built with all its tabs over the model and the settings) until its first paint has been
// flushed, as the application opens it from its menu. The first opening in the process is
// reported on its own (fonts, styles and symbols are loaded then); every later one builds the
// window afresh, as each opening does. Goal: under 150 ms.
//
//   ombrix_bench_settings_window [--runs 30]
//
// Run it where the application runs (scripts/bench: under Xvfb); QT_QPA_PLATFORM chooses.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QTemporaryDir>

#include "model/AppModel.h"
#include "settings/SettingsView.h"
#include "shell/AppSettings.h"
#include "shell/platform/DefaultsStore.h"
#include "shell/update/Updater.h"
#include "shell/update/UpdaterSettings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Notes the first paint of the window's widgets.
class PaintWatch final : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      painted = true;
    }
    return QObject::eventFilter(watched, event);
  }
};

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<size_t>(p * double(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    }
  }
  QApplication app(argc, argv);
  QTemporaryDir dir;
  ombrix::DefaultsStore store(dir.filePath(QStringLiteral("settings.json")));
  ombrix::AppSettings settings(store);
  QSettings updaterStore(dir.filePath(QStringLiteral("updater.json")),
                         ombrix::DefaultsStore::format());
  ombrix::update::QSettingsUpdaterSettings updaterSettings(updaterStore);
  ombrix::update::Updater updater(updaterSettings, {}, false);
  ombrix::AppModel model;

  std::vector<double> times;
  for (int run = 0; run <= runs; ++run) {
    PaintWatch watch;
    const Clock::time_point start = Clock::now();
    auto* view = new ombrix::SettingsView(ombrix::SettingsEnvironment{model, settings, updater});
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->installEventFilter(&watch);
    for (QWidget* child : view->findChildren<QWidget*>()) {
      child->installEventFilter(&watch);
    }
    view->show();
    while (!watch.painted) {
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The pass that painted also flushes the frame to the window.
    QApplication::processEvents();
    times.push_back(ms(Clock::now() - start));
    view->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  const double first = times.front();
  times.erase(times.begin());
  std::printf(
      "settings window, open to first paint (%s): first %.1f ms; then %d runs p50 %.1f ms, "
      "p90 %.1f ms, max %.1f ms\n",
      qPrintable(QApplication::platformName()), first, runs, percentile(times, 0.5),
      percentile(times, 0.9), *std::max_element(times.begin(), times.end()));
  return 0;
}

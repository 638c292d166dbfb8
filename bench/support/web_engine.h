#pragma once

// What a benchmark that runs the web engine does before its QApplication exists: the "ombrix"
// scheme registered and the frames drawn in software, as the app does, and the engine set up for an
// X server without a GPU.
// Chromium's sandbox cannot run as root: for root only it is turned off here, as in the tests;
// the product keeps it.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

#include <functional>

#include <unistd.h>

#include "retro/RetroWebPage.h"

namespace bench {

inline void prepareWebEngine() {
  if (geteuid() == 0) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  }
  ombrix::prepareRetroEngine();
}

// Runs the event loop until `done` holds, checking it every `stepMs` (the loop sleeps in
// between: a busy loop here would be counted as the page's CPU).
inline bool waitFor(const std::function<bool()>& done, int timeoutMs, int stepMs = 10) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) {
      return false;
    }
    QEventLoop loop;
    QTimer::singleShot(stepMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace bench

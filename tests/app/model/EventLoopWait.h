#pragma once

// Waiting in a test while the GUI thread's event loop keeps running.

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QThread>

namespace ombrix::testing {

// Runs the GUI thread's events until `pred` holds; false after `limit`.
inline bool waitUntil(const std::function<bool()>& pred,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace ombrix::testing

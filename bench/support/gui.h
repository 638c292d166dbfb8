#pragma once

// What the benchmarks of the app's screens share: an application that times the GUI thread's
// outermost dispatches (the longest one is the longest time the window could not answer the
// user) and reports every paint event to a hook, and an event loop that runs until a condition
// holds.
//
// Each dispatch is timed on the wall clock and on the GUI thread's own CPU clock. On a loaded
// machine the wall time of one dispatch also holds the time the thread waited for a CPU; its CPU
// time is the work the dispatch itself did.

#include <QApplication>
#include <QEvent>
#include <QEventLoop>

#include <time.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>

#include "support/live.h"

namespace ombrix_bench {

class TimedApplication final : public QApplication {
 public:
  using QApplication::QApplication;
  // Called after the paint event of `receiver` was handled, at any depth, recording or not.
  using PaintHook = std::function<void(QObject* receiver)>;

  bool notify(QObject* receiver, QEvent* event) override {
    const bool paint = event->type() == QEvent::Paint;
    if (m_depth > 0 || !m_recording) {
      ++m_depth;
      const bool handled = QApplication::notify(receiver, event);
      --m_depth;
      if (paint && m_paintHook) {
        m_paintHook(receiver);
      }
      return handled;
    }
    ++m_depth;
    const QEvent::Type type = event->type();
    const Clock::time_point start = Clock::now();
    const Clock::duration cpuStart = threadCpu();
    const bool handled = QApplication::notify(receiver, event);
    if (paint && m_paintHook) {
      m_paintHook(receiver);
    }
    const Clock::duration took = Clock::now() - start;
    const Clock::duration cpu = threadCpu() - cpuStart;
    --m_depth;
    if (took > m_longest) {
      m_longest = took;
      m_longestCpu = cpu;
      m_longestType = type;
    }
    m_maxCpu = std::max(m_maxCpu, cpu);
    m_busy += took;
    return handled;
  }

  // The CPU time the calling thread has used.
  static Clock::duration threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  }

  // Starts (clearing the figures) or stops recording the outermost dispatches.
  void record(bool on) {
    m_recording = on;
    if (on) {
      m_longest = {};
      m_longestCpu = {};
      m_longestType = QEvent::None;
      m_maxCpu = {};
      m_busy = {};
    }
  }
  // The longest outermost dispatch and their sum since recording started.
  Clock::duration longest() const { return m_longest; }
  Clock::duration busy() const { return m_busy; }
  // The GUI thread's CPU time in the longest dispatch, and that dispatch's event type
  // (QEvent::UpdateRequest: painting the window).
  Clock::duration longestCpu() const { return m_longestCpu; }
  QEvent::Type longestType() const { return m_longestType; }
  // The most CPU time any one dispatch took.
  Clock::duration maxCpu() const { return m_maxCpu; }

  void setPaintHook(PaintHook hook) { m_paintHook = std::move(hook); }

 private:
  int m_depth = 0;
  bool m_recording = false;
  Clock::duration m_longest{};
  Clock::duration m_longestCpu{};
  QEvent::Type m_longestType = QEvent::None;
  Clock::duration m_maxCpu{};
  Clock::duration m_busy{};
  PaintHook m_paintHook;
};

// Runs the GUI thread's events until `done` holds (true) or `limit` passes (false).
inline bool runUntil(const std::function<bool()>& done, Clock::duration limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) {
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Runs the GUI thread's events for `span`.
inline void runFor(Clock::duration span) {
  runUntil([] { return false; }, span);
}

}  // namespace ombrix_bench

#pragma once

// Spaces out calls that the user can make faster than the speakers should receive them (a volume
// slider being dragged): at most one run per interval, and always the latest function.
//
//   - run(f) when the throttle last fired `interval` or longer ago (or never): f runs at once;
//   - otherwise f waits, replacing any function still waiting, and the latest one runs at
//     lastFire + interval.
//
// Everything, the functions included, runs on the GUI thread. Time comes from the injected
// continuous clock and scheduler; the delayed fire is dropped when the throttle goes first.

#include <functional>
#include <memory>
#include <optional>

#include <QObject>

#include "model/AppClock.h"
#include "model/Scheduler.h"

namespace ombrix {

class Throttle : public QObject {
  Q_OBJECT

 public:
  static constexpr Duration kDefaultInterval = std::chrono::milliseconds(100);

  Throttle(std::shared_ptr<AppClock> clock, std::shared_ptr<Scheduler> scheduler,
           Duration interval = kDefaultInterval, QObject* parent = nullptr);
  ~Throttle() override;
  Q_DISABLE_COPY(Throttle)

  // Submits `f`; returns at once.
  void run(std::function<void()> f);
  // Runs the pending function now (if any) and marks this instant as the last fire.
  void fire();

  Duration interval() const { return m_interval; }
  bool isWaiting() const { return m_scheduled.isActive(); }
  std::optional<ContinuousTime> lastFire() const { return m_lastFire; }

 private:
  std::shared_ptr<AppClock> m_clock;
  std::shared_ptr<Scheduler> m_scheduler;
  const Duration m_interval;
  std::function<void()> m_pending;
  std::optional<ContinuousTime> m_lastFire;
  TimerHandle m_scheduled;
};

}  // namespace ombrix

#pragma once

// The app's clocks and scheduler under the test's control. Time stands still until advance()
// moves it; callbacks that fall due on the way run in deadline order (ties in the order they were
// scheduled), each with the clocks set to its deadline. A deadline that has already passed runs
// at the next advance(), advance(0) included. Wall and continuous clock move together.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>

#include "model/AppClock.h"
#include "model/Scheduler.h"

namespace ombrix {

class FakeTime final : public AppClock, public Scheduler {
 public:
  FakeTime();

  WallTime wallNow() const override { return m_wall; }
  ContinuousTime continuousNow() const override { return m_continuous; }

  TimerHandle singleShotAt(ContinuousTime deadline, QObject* context,
                           std::function<void()> fn) override;
  TimerHandle singleShot(Duration delay, QObject* context, std::function<void()> fn) override;
  TimerHandle repeating(Duration interval, QObject* context, std::function<void()> fn) override;

  // Moves both clocks by `d`, running what falls due on the way.
  void advance(Duration d);
  // Sets the wall clock alone (the continuous clock is unaffected).
  void setWall(WallTime t) { m_wall = t; }
  // Callbacks still waiting (not run, cancelled or dropped).
  size_t pendingCount() const;

 private:
  struct Entry {
    ContinuousTime deadline;
    uint64_t order;
    QPointer<QObject> context;
    std::function<void()> fn;
    Duration interval;  // zero: single shot
    std::shared_ptr<TimerHandle::State> state;
  };
  TimerHandle add(ContinuousTime deadline, QObject* context, std::function<void()> fn,
                  Duration interval);

  WallTime m_wall;
  ContinuousTime m_continuous;
  uint64_t m_order = 0;
  std::vector<Entry> m_entries;
};

}  // namespace ombrix

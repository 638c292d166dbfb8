#pragma once

// Callbacks at a later time, on the thread of a context object (the GUI thread for everything in
// the model). A callback never runs once its context object is gone or its handle was cancelled.
// Dropping a handle does not cancel: fire-and-forget callbacks (a throttle's delayed fire, a
// grouping watchdog) simply let it go.
//
// Deadlines are instants of the continuous clock (AppClock.h), so a wait keeps counting while the
// machine sleeps. QtScheduler is the real one; tests use FakeTime (tests/support).

#include <functional>
#include <memory>

#include "model/AppClock.h"

class QObject;

namespace ombrix {

class TimerHandle {
 public:
  struct State {
    bool active = true;
    // Called by cancel() while active; lets the scheduler drop its timer at once.
    std::function<void()> onCancel;
  };

  TimerHandle() = default;
  explicit TimerHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}

  // Stops the callback from running (again). Main thread only.
  void cancel();
  // True until a single shot has run, or until cancelled.
  bool isActive() const { return m_state != nullptr && m_state->active; }

 private:
  std::shared_ptr<State> m_state;
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;

  // Runs `fn` once when the continuous clock reaches `deadline` (at once, from the event loop,
  // when it has already passed).
  virtual TimerHandle singleShotAt(ContinuousTime deadline, QObject* context,
                                   std::function<void()> fn) = 0;
  // Runs `fn` once `delay` from now.
  virtual TimerHandle singleShot(Duration delay, QObject* context, std::function<void()> fn) = 0;
  // Runs `fn` every `interval`, the first time one interval from now, until cancelled.
  virtual TimerHandle repeating(Duration interval, QObject* context, std::function<void()> fn) = 0;
};

// Qt timers on the context's thread, checked against the continuous clock: a timer that wakes
// early (its own clock stood still while the machine slept) waits for the rest; long waits are
// split so that the deadline is met within a second after a wake.
class QtScheduler final : public Scheduler {
 public:
  TimerHandle singleShotAt(ContinuousTime deadline, QObject* context,
                           std::function<void()> fn) override;
  TimerHandle singleShot(Duration delay, QObject* context, std::function<void()> fn) override;
  TimerHandle repeating(Duration interval, QObject* context, std::function<void()> fn) override;
};

}  // namespace ombrix

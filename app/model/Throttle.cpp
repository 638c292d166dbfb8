/*
 * Limits how often submitted functions run, holding at most one waiting function and one timer for
 * it.
 */
#include "model/Throttle.h"

#include <utility>

namespace ombrix {

Throttle::Throttle(std::shared_ptr<AppClock> clock, std::shared_ptr<Scheduler> scheduler,
                   Duration interval, QObject* parent)
    : QObject(parent),
      m_clock(std::move(clock)),
      m_scheduler(std::move(scheduler)),
      m_interval(interval) {}

Throttle::~Throttle() = default;

void Throttle::run(std::function<void()> f) {
  m_pending = std::move(f);
  // The waiting timer keeps its deadline; only the function it will run was replaced.
  if (m_scheduled.isActive()) {
    return;
  }
  const ContinuousTime now = m_clock->continuousNow();
  if (!m_lastFire || now - *m_lastFire >= m_interval) {
    fire();
    return;
  }
  // The throttle is the timer's context: when it goes first, the delayed fire is dropped.
  m_scheduled = m_scheduler->singleShotAt(*m_lastFire + m_interval, this, [this] { fire(); });
}

void Throttle::fire() {
  m_scheduled = TimerHandle();
  m_lastFire = m_clock->continuousNow();
  // Emptied before the call, so a function that calls run() itself leaves a new pending one.
  std::function<void()> f = std::exchange(m_pending, nullptr);
  if (f) {
    f();
  }
}

}  // namespace ombrix

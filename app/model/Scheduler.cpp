/*
 * Implements the scheduler on QTimer, with a shared State linking each handle to its timer. The
 * timer is a child of the context and so dies with it; cancel() reaches it through
 * State::onCancel.
 */
#include "model/Scheduler.h"

#include <algorithm>

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace ombrix {

namespace {

constexpr Duration kLongestStep = std::chrono::seconds(1);

// Rounds up so that a wait does not end early: 0.4 ms becomes 1. Negative waits become 0, and the
// cap keeps the count within an int.
int timerMs(Duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(d, Duration::zero()));
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(ms.count(), 1'000'000'000));
}

QTimer* makeTimer(QObject* context, const std::shared_ptr<TimerHandle::State>& state) {
  auto* timer = new QTimer(context);
  timer->setTimerType(Qt::PreciseTimer);
  // The guarded pointer makes cancelling harmless after the context has deleted the timer.
  state->onCancel = [guard = QPointer<QTimer>(timer)] {
    if (guard) {
      guard->stop();
      guard->deleteLater();
    }
  };
  return timer;
}

}  // namespace

void TimerHandle::cancel() {
  if (m_state != nullptr && m_state->active) {
    m_state->active = false;
    if (m_state->onCancel) {
      std::exchange(m_state->onCancel, nullptr)();
    }
  }
}

TimerHandle QtScheduler::singleShotAt(ContinuousTime deadline, QObject* context,
                                      std::function<void()> fn) {
  auto state = std::make_shared<TimerHandle::State>();
  QTimer* timer = makeTimer(context, state);
  timer->setSingleShot(true);
  const auto arm = [timer, deadline] {
    // A 2.5 s wait runs as steps of about 1, 1 and 0.5 s.
    timer->start(timerMs(std::min(deadline - ContinuousClock::now(), kLongestStep)));
  };
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, deadline, arm, state, fn = std::move(fn)] {
                     if (!state->active) {
                       return;
                     }
                     if (ContinuousClock::now() < deadline) {
                       arm();
                       return;
                     }
                     // Marked inactive before fn runs, so the callback already sees a finished
                     // handle. The timer is deleted later because its own signal is still being
                     // delivered.
                     state->active = false;
                     state->onCancel = nullptr;
                     timer->deleteLater();
                     fn();
                   });
  arm();
  return TimerHandle(state);
}

TimerHandle QtScheduler::singleShot(Duration delay, QObject* context, std::function<void()> fn) {
  return singleShotAt(ContinuousClock::now() + delay, context, std::move(fn));
}

// Runs on the plain Qt timer, without the deadline check of singleShotAt.
TimerHandle QtScheduler::repeating(Duration interval, QObject* context, std::function<void()> fn) {
  auto state = std::make_shared<TimerHandle::State>();
  QTimer* timer = makeTimer(context, state);
  QObject::connect(timer, &QTimer::timeout, timer, [state, fn = std::move(fn)] {
    if (state->active) {
      fn();
    }
  });
  timer->start(timerMs(interval));
  return TimerHandle(state);
}

}  // namespace ombrix

#include "model/CommandLane.h"

#include <QPointer>

#include <utility>

namespace ombrix {

CommandLane::CommandLane(std::shared_ptr<AppClock> clock, std::shared_ptr<Scheduler> scheduler,
                         Submit submit, Duration interval, QObject* parent)
    : QObject(parent),
      m_clock(std::move(clock)),
      m_scheduler(std::move(scheduler)),
      m_submit(std::move(submit)),
      m_interval(interval) {}

CommandLane::~CommandLane() = default;

void CommandLane::run(Command command) {
  if (m_waiting) {
    // The command that waited is never sent: a failure now goes back to where it started.
    command.saved = std::move(m_waiting->saved);
  }
  m_waiting = std::move(command);
  sendWaiting();
}

void CommandLane::sendWaiting() {
  if (!m_waiting || m_inFlight || m_scheduled.isActive()) {
    return;
  }
  const ContinuousTime now = m_clock->continuousNow();
  if (m_lastSent && now - *m_lastSent < m_interval) {
    // The lane is the timer's context: when it goes first, the delayed send is dropped.
    m_scheduled = m_scheduler->singleShotAt(*m_lastSent + m_interval, this, [this] {
      m_scheduled = TimerHandle();
      sendWaiting();
    });
    return;
  }
  Command command = std::move(*m_waiting);
  m_waiting.reset();
  m_lastSent = now;
  m_inFlight = true;
  m_inFlight = m_submit(std::move(command), [lane = QPointer<CommandLane>(this)] {
    if (lane) {
      lane->m_inFlight = false;
      lane->sendWaiting();
    }
  });
}

}  // namespace ombrix

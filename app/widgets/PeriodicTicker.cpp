/*
 * Turns a widget's show and hide events into starting and stopping a repeating source, and passes
 * the source's firings on as ticks. The event filter feeds setRunning, which compares the wanted
 * state with the source's own, so no second running flag has to be kept in step.
 */
#include "widgets/PeriodicTicker.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

TickSource::~TickSource() = default;

TimerTickSource::TimerTickSource(QObject* parent) : TickSource(parent), m_timer(new QTimer(this)) {
  connect(m_timer, &QTimer::timeout, this, &TickSource::fired);
}

TimerTickSource::~TimerTickSource() = default;

void TimerTickSource::start(std::chrono::milliseconds interval) {
  m_timer->start(interval);
}

void TimerTickSource::stop() {
  m_timer->stop();
}

bool TimerTickSource::isActive() const {
  return m_timer->isActive();
}

PeriodicTicker::PeriodicTicker(QWidget* view, std::chrono::milliseconds interval)
    : PeriodicTicker(view, interval, std::make_unique<TimerTickSource>()) {}

PeriodicTicker::PeriodicTicker(QWidget* view, std::chrono::milliseconds interval,
                               std::unique_ptr<TickSource> source)
    : QObject(view), m_view(view), m_interval(interval), m_source(source.release()) {
  // The unique_ptr has let go of the source by now; this parent is what deletes it.
  m_source->setParent(this);
  connect(m_source, &TickSource::fired, this, &PeriodicTicker::tick);
  view->installEventFilter(this);
  // A view that is already visible sends no Show event for it, so the source starts here, without
  // the immediate tick that setRunning gives.
  if (view->isVisible()) {
    m_source->start(m_interval);
  }
}

PeriodicTicker::~PeriodicTicker() = default;

bool PeriodicTicker::isRunning() const {
  return m_source->isActive();
}

bool PeriodicTicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_view) {
    if (event->type() == QEvent::Show) {
      setRunning(true);
    } else if (event->type() == QEvent::Hide) {
      setRunning(false);
    }
  }
  return false;
}

void PeriodicTicker::setRunning(bool running) {
  // A repeated Show must not restart the interval or tick again.
  if (running == m_source->isActive()) {
    return;
  }
  if (running) {
    m_source->start(m_interval);
  } else {
    m_source->stop();
  }
  Q_EMIT runningChanged(running);
  if (running) {
    Q_EMIT tick();
  }
}

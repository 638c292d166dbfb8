#pragma once

// A view's timeline: a tick at a fixed interval while the view is on screen.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>

class QTimer;
class QWidget;

// What drives the ticks: a QTimer in the product, a hand-fired source in tests.
class TickSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~TickSource() override;

  virtual void start(std::chrono::milliseconds interval) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;

 Q_SIGNALS:
  void fired();
};

class TimerTickSource final : public TickSource {
  Q_OBJECT

 public:
  explicit TimerTickSource(QObject* parent = nullptr);
  ~TimerTickSource() override;
  Q_DISABLE_COPY(TimerTickSource)

  void start(std::chrono::milliseconds interval) override;
  void stop() override;
  bool isActive() const override;

 private:
  QTimer* m_timer;
};

// Emits `tick` every `interval` while `view` is shown, and nothing while it is hidden (its
// window minimised or closed, a parent or the view itself hidden). Becoming visible ticks at once,
// so what the view shows is current without waiting for the first interval. The ticker is a child
// of `view`.
class PeriodicTicker final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)

 public:
  PeriodicTicker(QWidget* view, std::chrono::milliseconds interval);
  PeriodicTicker(QWidget* view, std::chrono::milliseconds interval,
                 std::unique_ptr<TickSource> source);
  ~PeriodicTicker() override;
  Q_DISABLE_COPY(PeriodicTicker)

  bool isRunning() const;
  std::chrono::milliseconds interval() const { return m_interval; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 Q_SIGNALS:
  void tick();
  void runningChanged(bool running);

 private:
  void setRunning(bool running);

  QPointer<QWidget> m_view;
  std::chrono::milliseconds m_interval;
  TickSource* m_source;
};

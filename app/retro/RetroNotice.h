#pragma once

// What the Retro window tells the user itself: a panel over the top of the page, its text
// wrapped to the window's width, gone after kTimeout. While the Retro window is on screen it is
// where the user looks, and the main window may be closed (Retro Mode replaces it) or behind it:
// a message about what happened in the Retro window is told there, not in a main window's toast.

#include <QString>
#include <QWidget>

#include "model/AppClock.h"
#include "model/Scheduler.h"

class QLabel;

namespace ombrix {

class RetroNotice final : public QWidget {
  Q_OBJECT

 public:
  // Longer than the main window's toast: wrapped to this small window, the same text takes more
  // lines to read.
  static constexpr Duration kTimeout = std::chrono::seconds(6);

  // Lies over `window`, hidden until it has something to say.
  RetroNotice(Scheduler& scheduler, QWidget* window);
  ~RetroNotice() override;
  Q_DISABLE_COPY(RetroNotice)

  // Shows `message` (plain text) for kTimeout; a new one replaces it and starts the time again.
  void tell(const QString& message);
  QString message() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();

  Scheduler& m_scheduler;
  QLabel* m_label;
  TimerHandle m_timeout;
};

}  // namespace ombrix

#include "main/LaunchTrace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSet>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>

#include "model/AppModel.h"
#include "views/GroupRow.h"

namespace ombrix {

Q_LOGGING_CATEGORY(lcLaunch, "ombrix.launch", QtWarningMsg)

namespace {

long long monotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sees the window's frames until one paints room rows. A frame starts with the first paint event
// of a widget of the window while the window is on screen; the widgets paint into the backing
// store and it is flushed to the window in that same pass. An event posted at high priority
// during the pass is delivered as soon as the pass has returned to the event loop, before
// anything else queued by then (such as the core's snapshot, which may take tens of milliseconds
// to apply): its arrival is the frame's time.
class FrameWatch : public QObject {
 public:
  explicit FrameWatch(QWidget& window) : QObject(&window), m_window(window) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~FrameWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  Q_DISABLE_COPY(FrameWatch)

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) {
      return false;
    }
    if (!m_inFrame) {
      const auto* widget = qobject_cast<QWidget*>(watched);
      const QWindow* shown = m_window.windowHandle();
      if (widget == nullptr || widget->window() != &m_window || shown == nullptr ||
          !shown->isExposed()) {
        return false;
      }
      m_inFrame = true;
      m_rows.clear();
      QCoreApplication::postEvent(this, new QEvent(frameEnd()), Qt::HighEventPriority);
    }
    // A row counts when it is drawn at its full height: one squeezed by a list not laid out
    // for it yet is not shown, whatever is painted of it.
    if (const auto* row = qobject_cast<GroupRow*>(watched);
        row != nullptr && row->height() >= row->sizeHint().height() &&
        !row->visibleRegion().isEmpty()) {
      m_rows.insert(watched);
    }
    return false;
  }

  bool event(QEvent* event) override {
    if (event->type() != frameEnd()) {
      return QObject::event(event);
    }
    m_inFrame = false;
    const long long now = monotonicMicroseconds();
    const auto rows = static_cast<int>(m_rows.size());
    if (!m_sawFirst) {
      m_sawFirst = true;
      qCInfo(lcLaunch, "first main window painted: %d room rows (monotonic %lld us)", rows, now);
    }
    if (rows > 0) {
      qCInfo(lcLaunch, "rooms painted: %d room rows (monotonic %lld us)", rows, now);
      QCoreApplication::instance()->removeEventFilter(this);
      deleteLater();
    }
    return true;
  }

 private:
  static QEvent::Type frameEnd() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  QWidget& m_window;
  bool m_inFrame = false;
  bool m_sawFirst = false;
  QSet<QObject*> m_rows;
};

}  // namespace

void traceLaunch(QWidget& window, AppModel& model) {
  if (!lcLaunch().isInfoEnabled()) {
    return;
  }
  new FrameWatch(window);
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(&model, &AppModel::statusChanged, &model, [&model, connection] {
    if (model.status().as<CoreStatus::Ready>() != nullptr) {
      qCInfo(lcLaunch, "core ready (monotonic %lld us)", monotonicMicroseconds());
      QObject::disconnect(*connection);
    }
  });
}

}  // namespace ombrix

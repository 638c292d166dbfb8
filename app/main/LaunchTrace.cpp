#include "main/LaunchTrace.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>

#include "model/AppModel.h"

namespace ombrix {

Q_LOGGING_CATEGORY(lcLaunch, "ombrix.launch", QtWarningMsg)

namespace {

long long monotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sees the window's first paint event while it is on screen. The widgets paint into the backing
// store and it is flushed to the window in the same pass, so the line is written from the next
// turn of the event loop: by then the frame has really reached the window.
class FirstFrameWatch : public QObject {
 public:
  explicit FirstFrameWatch(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && window != nullptr && window->windowHandle() != nullptr &&
        window->windowHandle()->isExposed()) {
      window->removeEventFilter(this);
      QTimer::singleShot(0, this, [this] {
        qCInfo(lcLaunch, "first main window painted (monotonic %lld us)", monotonicMicroseconds());
        deleteLater();
      });
    }
    return false;
  }
};

}  // namespace

void traceLaunch(QWidget& window, AppModel& model) {
  if (!lcLaunch().isInfoEnabled()) {
    return;
  }
  new FirstFrameWatch(window);
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(&model, &AppModel::statusChanged, &model, [&model, connection] {
    if (model.status().as<CoreStatus::Ready>() != nullptr) {
      qCInfo(lcLaunch, "core ready (monotonic %lld us)", monotonicMicroseconds());
      QObject::disconnect(*connection);
    }
  });
}

}  // namespace ombrix

// The floor under the launch benchmark's first frame: a bare Qt Widgets window of the main window's
// size (a menu bar and a line of text), started and timed exactly as `ombrix_bench_launch` starts
// and times the application. It loads Qt, connects to the display, shows the window and reports
// its first painted frame in the application's own words, then waits to be killed. Whatever the
// application's first frame costs beyond this one is the application's own work.

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QWindow>

#include <chrono>
#include <cstdio>

namespace {

class FloorWindow final : public QMainWindow {
 public:
  FloorWindow() {
    for (const char* title : {"&Ombrix", "&Edit", "&View", "&Playback", "&Window", "&Help"}) {
      menuBar()->addMenu(QString::fromLatin1(title));
    }
    setCentralWidget(new QLabel(QStringLiteral("Living Room"), this));
    resize(1180, 760);
  }

 protected:
  // Same as the application's trace: the frame starts with the first paint event while the
  // window is exposed; an event posted at high priority then arrives once the pass has returned.
  bool event(QEvent* event) override {
    if (event->type() == frameEnd()) {
      const long long now = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
      std::fprintf(stderr, "ombrix.launch: first main window painted: 0 room rows (monotonic %lld us)\n",
                   now);
      std::fflush(stderr);
      return true;
    }
    if (event->type() == QEvent::Paint && !m_painted && windowHandle() != nullptr &&
        windowHandle()->isExposed()) {
      m_painted = true;
      QCoreApplication::postEvent(this, new QEvent(frameEnd()), Qt::HighEventPriority);
    }
    return QMainWindow::event(event);
  }

 private:
  static QEvent::Type frameEnd() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  bool m_painted = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  FloorWindow window;
  window.show();
  return QApplication::exec();
}

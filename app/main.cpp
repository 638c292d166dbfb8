// The ombrix executable: the version check, then the application with its delegate, windows and
// menus. A second launch hands over to the running instance and ends.

#include <QApplication>

#include <cstdio>
#include <cstring>

#include "main/AppWindows.h"
#include "shell/AppDelegate.h"
#include "shell/AppVersion.h"

namespace {

// How long the core gets at exit to say goodbye to the speakers (unsubscribes).
constexpr auto kCoreShutdownLimit = std::chrono::milliseconds(1500);

bool hasArgument(int argc, char** argv, const char* wanted) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], wanted) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything needs a display, a setting or the core.
  if (hasArgument(argc, argv, "--version-check")) {
    std::printf("%s\n", ombrix::appVersionText().toUtf8().constData());
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ombrix"));
  QApplication::setApplicationDisplayName(QStringLiteral("Ombrix"));
  QApplication::setDesktopFileName(QStringLiteral("io.ombrix.Ombrix"));
  QApplication::setQuitOnLastWindowClosed(false);

  if (ombrix::SingleInstance::askRunningInstance()) {
    std::fprintf(stderr, "ombrix: already running; asked it to show its window\n");
    return 0;
  }

  int status = 0;
  {
    ombrix::AppDelegate delegate;
    ombrix::AppWindows windows(delegate);
    ombrix::SingleInstance instance;
    QObject::connect(&instance, &ombrix::SingleInstance::reopenRequested, &delegate, [&delegate] {
      std::fprintf(stderr, "ombrix: another launch asked for the main window\n");
      delegate.reopen();
    });
    instance.listen();
    // The main window is presented at launch; the delegate opens one later when none is visible.
    if (!ombrix::isRunningTests()) {
      windows.openMainWindow();
    }
    delegate.launch();
    status = QApplication::exec();
  }
  // The core's shutdown runs on its own thread; it gets a moment to unsubscribe.
  ombrix::CoreShutdownWatch::waitForAll(kCoreShutdownLimit);
  return status;
}

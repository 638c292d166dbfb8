// The ombrix executable: the version check, then the application with its delegate, windows and
// menus. A second launch hands over to the running instance and ends.

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include "main/AppWindows.h"
#include "main/LaunchTrace.h"
#include "shell/AppDelegate.h"
#include "shell/AppVersion.h"
#include "views/ContentView.h"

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

// SIGTERM and SIGINT (logout, `kill`, Ctrl+C in a terminal) quit as the Quit command does, so the
// core still says goodbye to the speakers. The handler only writes a byte; the GUI thread reads it.
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

void quitOnSignals(QObject* context) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
    return;
  }
  auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[1], &byte, 1);
    QApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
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
    quitOnSignals(&delegate);
    // The main window is presented at launch; the delegate opens one later when none is visible.
    if (!ombrix::isRunningTests()) {
      ombrix::traceLaunch(*windows.openMainWindow(), delegate.model());
    }
    delegate.launch();
    status = QApplication::exec();
  }
  // The core's shutdown runs on its own thread; it gets a moment to unsubscribe.
  ombrix::CoreShutdownWatch::waitForAll(kCoreShutdownLimit);
  return status;
}

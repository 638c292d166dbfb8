#include "main/OmbrixApp.h"

#include <QApplication>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include "main/AppWindows.h"
#include "main/LaunchTrace.h"
#include "main/RetroLoader.h"
#include "main/SingleInstance.h"
#include "shell/AppDelegate.h"
#include "views/ContentView.h"
#include "widgets/DeferredIconStyle.h"

namespace ombrix {

namespace {

// SIGTERM, SIGINT and SIGHUP (logout, `kill`, Ctrl+C in a terminal, the terminal closing) quit as
// the Quit command does, so the core still says goodbye to the speakers. The handler only writes a
// byte; the GUI thread reads it. The pair is made once per process; each application listens on it
// while it exists.
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

// The dispositions before the application took the signals, given back when it goes.
struct sigaction g_previousTerm {};
struct sigaction g_previousInt {};
struct sigaction g_previousHup {};

void quitOnSignals(QObject* context) {
  if (g_signalPipe[0] < 0 &&
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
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
  ::sigaction(SIGTERM, &action, &g_previousTerm);
  ::sigaction(SIGINT, &action, &g_previousInt);
  ::sigaction(SIGHUP, &action, &g_previousHup);
}

void releaseSignals() {
  ::sigaction(SIGTERM, &g_previousTerm, nullptr);
  ::sigaction(SIGINT, &g_previousInt, nullptr);
  ::sigaction(SIGHUP, &g_previousHup, nullptr);
}

// The application that runs; exit() while it exists means the event loop did not end.
OmbrixApp* g_running = nullptr;

void stopCoreOnExit() {
  OmbrixApp* app = std::exchange(g_running, nullptr);
  // The model lives on the GUI thread; an exit() from elsewhere leaves it alone.
  if (app == nullptr || QCoreApplication::instance() == nullptr ||
      QThread::currentThread() != QCoreApplication::instance()->thread()) {
    return;
  }
  // Usually the display went away; a library may also have ended the process from inside.
  std::fprintf(stderr,
               "ombrix: ending from inside the event loop (the display is gone, or a library "
               "called exit); stopping the core\n");
  AppModel& model = app->delegate().model();
  // Nothing is left to show the emptied model.
  const QSignalBlocker quiet(&model);
  model.stopCore();
  OmbrixApp::waitForCoreShutdown();
}

}  // namespace

void OmbrixApp::useRetroWindow() {
  AppDelegate::retroFactory() = [](AppModel& model, AppSettings& settings) {
    return std::make_unique<RetroLoader>(model, settings);
  };
}

void OmbrixApp::raiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    // Refused (a hard limit beyond what the kernel allows a process): the soft one stays.
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

void OmbrixApp::configure() {
  QApplication::setApplicationName(QStringLiteral("Ombrix"));
  QApplication::setApplicationDisplayName(QStringLiteral("Ombrix"));
  QApplication::setDesktopFileName(QStringLiteral("io.ombrix.Ombrix"));
  QApplication::setQuitOnLastWindowClosed(false);
  // The main window's hidden buttons read their icons when they first show.
  DeferredIconStyle::install();
}

OmbrixApp::OmbrixApp() : OmbrixApp(std::unique_ptr<SingleInstance>()) {}

OmbrixApp::OmbrixApp(std::unique_ptr<SingleInstance> instance)
    : m_delegate(std::make_unique<AppDelegate>()),
      m_windows(std::make_unique<AppWindows>(*m_delegate)),
      m_instance(std::move(instance)) {
  if (m_instance == nullptr) {
    m_instance = std::make_unique<SingleInstance>();
    m_claimAtLaunch = true;
  }
  QObject::connect(m_instance.get(), &SingleInstance::reopenRequested, m_delegate.get(),
                   [delegate = m_delegate.get()] {
                     std::fprintf(stderr, "ombrix: another launch asked for the main window\n");
                     delegate->reopen();
                   });
  QObject::connect(m_windows.get(), &AppWindows::quitRequested, m_delegate.get(),
                   [] { QApplication::quit(); });
  quitOnSignals(m_delegate.get());
  static const bool exitHandled = std::atexit(stopCoreOnExit) == 0;
  if (exitHandled) {
    g_running = this;
  }
}

// With the application gone, a signal that arrives while the core says goodbye ends the process
// at once, as it would without the application.
OmbrixApp::~OmbrixApp() {
  if (g_running == this) {
    g_running = nullptr;
  }
  releaseSignals();
}

void OmbrixApp::launch() {
  if (m_claimAtLaunch) {
    m_claimAtLaunch = false;
    m_instance->claim();
  }
  // The core starts first: while the main window is built, it hands over the rooms of its
  // topology cache, and the window is shown with them. The delegate opens a main window later
  // when none is visible.
  m_delegate->launch();
  if (!isRunningTests()) {
    traceLaunch(*m_windows->presentMainWindowAtLaunch(), m_delegate->model());
  }
}

bool OmbrixApp::waitForCoreShutdown() {
  // The core's shutdown runs on its own thread; it gets a moment to unsubscribe.
  return CoreShutdownWatch::waitForAll(kCoreShutdownLimit);
}

}  // namespace ombrix

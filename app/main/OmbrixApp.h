#pragma once

// The application as the executable runs it: the delegate with the real core, the main windows
// with their menus, the single-instance channel and quitting on SIGTERM, SIGINT and SIGHUP. main()
// makes the QApplication, claims the single instance, builds one OmbrixApp, launches it, runs the
// event loop, lets it go and then waits for the core's goodbyes; the end-to-end tests run the same
// steps in their own process.
//
// When the display goes away (logout, a killed X server) Qt ends the process with exit() from
// inside the event loop, without the event loop ending: the core is then stopped, with the same
// bounded wait, on the way out.

#include <chrono>
#include <memory>

namespace ombrix {

class AppDelegate;
class AppWindows;
class SingleInstance;

class OmbrixApp {
 public:
  // How long the core gets at exit to say goodbye to the speakers (unsubscribes).
  static constexpr std::chrono::milliseconds kCoreShutdownLimit{1500};

  // Raises the process's soft limit of open files to its hard limit. Desktops start programs at
  // 1,024, a figure that matters only to select(), which nothing here uses; with it, a process
  // whose descriptors ran out could no longer start a thread (Qt's event dispatcher needs a pipe
  // of its own) and ended. Call at the start of main(), before any thread.
  static void raiseOpenFileLimit();
  // Names the application (the settings and cache folders follow its desktop file name) and keeps
  // it running when its last window closes. Call once the QApplication exists.
  static void configure();
  // Lets the delegate make the Retro Mode window when launching has finished: its web library is
  // loaded on first use (RetroLoader). Only main() calls this; the tests make their own.
  static void useRetroWindow();

  // Claims its own single-instance channel at launch.
  OmbrixApp();
  // `instance`: the single-instance channel main() has claimed.
  explicit OmbrixApp(std::unique_ptr<SingleInstance> instance);
  ~OmbrixApp();
  OmbrixApp(const OmbrixApp&) = delete;
  OmbrixApp& operator=(const OmbrixApp&) = delete;

  AppDelegate& delegate() { return *m_delegate; }
  AppWindows& windows() { return *m_windows; }
  SingleInstance& instance() { return *m_instance; }

  // Listens for later launches, runs the launch sequence (which starts the core) and presents the
  // main window.
  void launch();

  // After the event loop has ended and the OmbrixApp is gone: waits, at most kCoreShutdownLimit,
  // until the core has stopped. False when it was still stopping.
  static bool waitForCoreShutdown();

 private:
  // Destroyed in reverse: the windows go before the delegate whose model they show.
  std::unique_ptr<AppDelegate> m_delegate;
  std::unique_ptr<AppWindows> m_windows;
  std::unique_ptr<SingleInstance> m_instance;
  bool m_claimAtLaunch = false;
};

}  // namespace ombrix

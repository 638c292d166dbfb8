#pragma once

// The application's one delegate: it owns the long-lived objects (model, settings, updater, the
// Now Playing publisher), runs the launch sequence, applies the settings that act on the running
// application, plays and pauses with the Space bar in a main window, tells the core when the
// computer wakes from sleep and stops the core when the application quits.

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "shell/platform/DefaultsStore.h"

class QWidget;

namespace ombrix {

class NowPlayingPublisher;
class RetroWindowControls;
class UpdaterStore;
namespace update {
class Updater;
}  // namespace update

// True when the process runs under a test runner (the variable is set, whatever its value).
bool isRunningTests();
inline constexpr auto kTestRunnerVariable = "XCTestConfigurationFilePath";

// True when some visible top-level window is taller than 200 pixels and is not a popup or tool
// window (the tray panel does not count).
bool isMainWindowVisible();

// Main windows carry an identifier beginning with "main" in this property.
inline constexpr auto kWindowIdentifierProperty = "ombrixWindowIdentifier";

class AppDelegate : public QObject {
  Q_OBJECT

 public:
  // `store` holds the user's settings; empty: the standard store.
  explicit AppDelegate(AppModelServices services = {}, std::unique_ptr<DefaultsStore> store = {},
                       QObject* parent = nullptr);
  ~AppDelegate() override;
  Q_DISABLE_COPY(AppDelegate)

  AppModel& model() { return *m_model; }
  AppSettings& settings() { return *m_settings; }
  update::Updater& updater() { return *m_updater; }
  NowPlayingPublisher* nowPlaying() const { return m_nowPlaying.get(); }

  // The launch sequence; call once the application object exists.
  void launch();
  // Applies the settings that act on the running application.
  void applySettings();
  void installSpaceBarMonitor();
  // A second launch asked for the application: raise a main window, or open one.
  void reopen();

  // Menu-bar-only mode counts only where a tray stands in for the windows; without one it
  // behaves as if it were off (the setting is kept). With it on, the tray item stays even when
  // the menu-bar extra is switched off.
  bool menuBarOnlyInEffect() const { return m_menuBarOnlyApplied; }
  // Whether the desktop has a system tray; the default is SystemTray::shared() (tests replace it).
  void setSystemTrayProbe(std::function<bool()> probe);

  // The running delegate; null before launch.
  static AppDelegate* shared();
  // The Retro Mode window's controller (RetroWindowControls::shared); null until launching has
  // made one.
  static RetroWindowControls* sharedRetro();
  // Opens a main window; empty until the main window commands set it.
  static std::function<void()>& openMainWindow();
  // Brings a visible main window to the front, or opens one through openMainWindow().
  static void showMainWindow();
  // The visible main windows, in the application's order.
  static QList<QWidget*> visibleMainWindows();
  // Makes the Retro Mode controller; set by the application before launch (the shell cannot
  // build the window itself). Launch calls it once and registers what it makes as the shared
  // controller.
  using RetroFactory = std::function<std::unique_ptr<RetroWindowControls>(AppModel&, AppSettings&)>;
  static RetroFactory& retroFactory();

  // The Space-bar rule for one key press delivered to `receiver`: true when it toggles play/pause
  // (and the event is consumed). A held Space repeats; the monitor consumes the repeats and acts
  // on the first press only.
  static bool isPlayPauseSpace(QObject* receiver, const QEvent* event);

 Q_SIGNALS:
  // menuBarOnlyInEffect() changed: the setting, or a tray that came or went.
  void menuBarOnlyInEffectChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private Q_SLOTS:
  void prepareForSleep(bool sleeping);

 private:
  void watchForWake();
  bool menuBarOnlyWanted() const;
  // Records whether menu-bar-only mode is in effect; true when that changed.
  bool setMenuBarOnlyApplied(bool applied);
  void chooseFirstWindow();
  // Loads a Retro window that was used before, hidden, off the launch's path.
  void prepareRetro();
  // Brings the application to the front: a visible main window is raised and activated.
  static void activateApplication();

  std::unique_ptr<AppModel> m_model;
  std::unique_ptr<DefaultsStore> m_store;
  std::unique_ptr<AppSettings> m_settings;
  std::unique_ptr<UpdaterStore> m_updaterSettings;
  std::unique_ptr<update::Updater> m_updater;
  std::unique_ptr<NowPlayingPublisher> m_nowPlaying;
  std::unique_ptr<RetroWindowControls> m_retro;
  std::function<bool()> m_trayProbe;
  bool m_menuBarOnlyApplied = false;
  bool m_launched = false;
};

// Waits, at most `limit`, until every core made through tracked() has been shut down (or
// destroyed), so that the core's goodbyes (unsubscribes) go out before the process ends. A call
// still in flight when its core stopped does not hold the process: it ends with it.
class CoreShutdownWatch {
 public:
  static CoreFactory tracked(CoreFactory factory);
  // True when no tracked core is left that has not been shut down.
  static bool waitForAll(std::chrono::milliseconds limit);
};

}  // namespace ombrix

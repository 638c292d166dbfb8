#pragma once

// The application's settings: twenty user preferences and the main window's place, read from a
// DefaultsStore when the object is created and written back under their own keys on every
// assignment. Each property has one
// change signal, emitted only when an assignment changes the value; the modify*() functions change
// a list or the map in place, and always notify.
//
// Lives on the GUI thread. Unreadable or mistyped stored values read as the defaults.

#include <QList>
#include <QObject>
#include <QPointF>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "bindings/Records.h"
#include "shell/GroupPreset.h"
#include "shell/Hotkeys.h"

namespace ombrix {

class DefaultsStore;

// Where the main window was when it last moved or closed, so the next start opens it there.
struct MainWindowState {
  QRect frame;  // the normal (not maximised) geometry, without the window frame
  bool maximized = false;
  bool showQueue = false;  // the queue inspector was open
  bool operator==(const MainWindowState&) const = default;
};

class AppSettings : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList manualIPs READ manualIPs WRITE setManualIPs NOTIFY manualIPsChanged)
  Q_PROPERTY(QString preferredInterface READ preferredInterface WRITE setPreferredInterface NOTIFY
                 preferredInterfaceChanged)
  Q_PROPERTY(bool forcePolling READ forcePolling WRITE setForcePolling NOTIFY forcePollingChanged)
  Q_PROPERTY(bool enableS1Experimental READ enableS1Experimental WRITE setEnableS1Experimental
                 NOTIFY enableS1ExperimentalChanged)
  Q_PROPERTY(int volumeStep READ volumeStep WRITE setVolumeStep NOTIFY volumeStepChanged)
  Q_PROPERTY(bool confirmClearQueue READ confirmClearQueue WRITE setConfirmClearQueue NOTIFY
                 confirmClearQueueChanged)
  Q_PROPERTY(bool internetArt READ internetArt WRITE setInternetArt NOTIFY internetArtChanged)
  Q_PROPERTY(bool menuBarExtra READ menuBarExtra WRITE setMenuBarExtra NOTIFY menuBarExtraChanged)
  Q_PROPERTY(bool menuBarOnly READ menuBarOnly WRITE setMenuBarOnly NOTIFY menuBarOnlyChanged)
  Q_PROPERTY(bool mediaKeys READ mediaKeys WRITE setMediaKeys NOTIFY mediaKeysChanged)
  Q_PROPERTY(bool trackNotifications READ trackNotifications WRITE setTrackNotifications NOTIFY
                 trackNotificationsChanged)
  Q_PROPERTY(ombrix::HotkeyMap hotkeys READ hotkeys WRITE setHotkeys NOTIFY hotkeysChanged)
  Q_PROPERTY(QString retroSkin READ retroSkin WRITE setRetroSkin NOTIFY retroSkinChanged)
  Q_PROPERTY(
      bool retroOnLaunch READ retroOnLaunch WRITE setRetroOnLaunch NOTIFY retroOnLaunchChanged)
  Q_PROPERTY(bool retroReplacesMain READ retroReplacesMain WRITE setRetroReplacesMain NOTIFY
                 retroReplacesMainChanged)
  Q_PROPERTY(bool retroAlwaysOnTop READ retroAlwaysOnTop WRITE setRetroAlwaysOnTop NOTIFY
                 retroAlwaysOnTopChanged)
  Q_PROPERTY(int retroScale READ retroScale WRITE setRetroScale NOTIFY retroScaleChanged)
  Q_PROPERTY(std::optional<QPointF> retroOrigin READ retroOrigin WRITE setRetroOrigin NOTIFY
                 retroOriginChanged)
  Q_PROPERTY(QString defaultPlayAction READ defaultPlayAction WRITE setDefaultPlayAction NOTIFY
                 defaultPlayActionChanged)
  Q_PROPERTY(QList<ombrix::GroupPreset> presets READ presets WRITE setPresets NOTIFY presetsChanged)
  // The favourites screen shows a grid (true) or a list; shared by every window.
  Q_PROPERTY(bool favouritesAsGrid READ favouritesAsGrid WRITE setFavouritesAsGrid NOTIFY
                 favouritesAsGridChanged)

 public:
  // The store must outlive the settings. Over the standard store (DefaultsStore::openStandard)
  // the one-time migration from the previous app id runs first.
  explicit AppSettings(DefaultsStore& store, QObject* parent = nullptr);
  ~AppSettings() override;
  Q_DISABLE_COPY(AppSettings)

  // The raw values of defaultPlayAction, in order; the first is the default. Frozen (stored).
  static const QStringList& defaultPlayActionValues();

  // The folder of the core's topology cache and album art: $XDG_CACHE_HOME (else the temporary
  // folder) plus the running app id; no trailing separator; not created here.
  static QString cacheDirectory();
  // The core's configuration from the settings as they are now and the environment
  // (OMBRIX_MANUAL_IPS, OMBRIX_DISABLE_SSDP). No side effects.
  CoreConfig coreConfig(const QProcessEnvironment& environment) const;

  QStringList manualIPs() const { return m_manualIPs; }
  QString preferredInterface() const { return m_preferredInterface; }
  bool forcePolling() const { return m_forcePolling; }
  bool enableS1Experimental() const { return m_enableS1Experimental; }
  int volumeStep() const { return m_volumeStep; }
  bool confirmClearQueue() const { return m_confirmClearQueue; }
  bool internetArt() const { return m_internetArt; }
  bool menuBarExtra() const { return m_menuBarExtra; }
  bool menuBarOnly() const { return m_menuBarOnly; }
  bool mediaKeys() const { return m_mediaKeys; }
  bool trackNotifications() const { return m_trackNotifications; }
  bool favouritesAsGrid() const { return m_favouritesAsGrid; }
  HotkeyMap hotkeys() const { return m_hotkeys; }
  QString retroSkin() const { return m_retroSkin; }
  bool retroOnLaunch() const { return m_retroOnLaunch; }
  bool retroReplacesMain() const { return m_retroReplacesMain; }
  bool retroAlwaysOnTop() const { return m_retroAlwaysOnTop; }
  int retroScale() const { return m_retroScale; }
  std::optional<QPointF> retroOrigin() const { return m_retroOrigin; }
  // Whether the Retro window was on screen when the application last quit (its page is then
  // loaded ahead at the next launch).
  bool retroShownAtQuit() const { return m_retroShownAtQuit; }
  QString defaultPlayAction() const { return m_defaultPlayAction; }
  QList<GroupPreset> presets() const { return m_presets; }
  // None until a main window has been placed; never a frame without area.
  std::optional<MainWindowState> mainWindowState() const { return m_mainWindowState; }

  // False once a change could not be written (a read-only settings folder, a full disk, or a file
  // that cannot be read and of which no copy could be kept): the changes then hold only until the
  // application quits. saveFailed() tells it once.
  bool isSaving() const { return !m_saveFailed; }

  void setManualIPs(const QStringList& value);
  void setPreferredInterface(const QString& value);
  void setForcePolling(bool value);
  void setEnableS1Experimental(bool value);
  void setVolumeStep(int value);
  void setConfirmClearQueue(bool value);
  void setInternetArt(bool value);
  void setMenuBarExtra(bool value);
  void setMenuBarOnly(bool value);
  void setMediaKeys(bool value);
  void setTrackNotifications(bool value);
  void setFavouritesAsGrid(bool value);
  void setHotkeys(const HotkeyMap& value);
  void setRetroSkin(const QString& value);
  void setRetroOnLaunch(bool value);
  void setRetroReplacesMain(bool value);
  void setRetroAlwaysOnTop(bool value);
  void setRetroScale(int value);
  void setRetroOrigin(const std::optional<QPointF>& value);
  void setRetroShownAtQuit(bool value);
  // A value that is not one of defaultPlayActionValues() is refused (nothing changes).
  void setDefaultPlayAction(const QString& value);
  void setPresets(const QList<GroupPreset>& value);
  void setMainWindowState(const MainWindowState& value);

  // In-place changes: the whole value is written and the change signal is emitted, always.
  void modifyManualIPs(const std::function<void(QStringList&)>& change);
  void modifyHotkeys(const std::function<void(HotkeyMap&)>& change);
  void modifyPresets(const std::function<void(QList<GroupPreset>&)>& change);

 Q_SIGNALS:
  void manualIPsChanged();
  void preferredInterfaceChanged();
  void forcePollingChanged();
  void enableS1ExperimentalChanged();
  void volumeStepChanged();
  void confirmClearQueueChanged();
  void internetArtChanged();
  void menuBarExtraChanged();
  void menuBarOnlyChanged();
  void mediaKeysChanged();
  void trackNotificationsChanged();
  void favouritesAsGridChanged();
  void hotkeysChanged();
  void retroSkinChanged();
  void retroOnLaunchChanged();
  void retroReplacesMainChanged();
  void retroAlwaysOnTopChanged();
  void retroScaleChanged();
  void retroOriginChanged();
  void defaultPlayActionChanged();
  void presetsChanged();
  void saveFailed();

 private:
  // Stores one value; whether it reached the disk is checked once per event-loop turn.
  void write(const QString& key, const QVariant& value);
  void checkSaved();
  void migrateLegacyDefaults();
  void load();
  template <typename T>
  void assign(T& field, const T& value, const QString& key, const QVariant& stored,
              void (AppSettings::*changed)());

  DefaultsStore& m_store;
  QStringList m_manualIPs;
  QString m_preferredInterface;
  bool m_forcePolling = false;
  bool m_enableS1Experimental = false;
  int m_volumeStep = 3;
  bool m_confirmClearQueue = true;
  bool m_internetArt = true;
  bool m_menuBarExtra = true;
  bool m_menuBarOnly = false;
  bool m_mediaKeys = true;
  bool m_trackNotifications = false;
  bool m_favouritesAsGrid = true;
  HotkeyMap m_hotkeys;
  QString m_retroSkin;
  bool m_retroOnLaunch = false;
  bool m_retroReplacesMain = false;
  bool m_retroAlwaysOnTop = false;
  int m_retroScale = 0;
  std::optional<QPointF> m_retroOrigin;
  bool m_retroShownAtQuit = false;
  QString m_defaultPlayAction;
  QList<GroupPreset> m_presets;
  std::optional<MainWindowState> m_mainWindowState;
  bool m_saveCheckPending = false;
  bool m_saveFailed = false;
};

}  // namespace ombrix

#pragma once

// The General tab: launch at login, the tray item (its rows disabled, with a word why, while the
// desktop shows no tray), track notifications, the default play action,
// the volume step, the confirmation before clearing a queue and internet album art. Each row
// writes its setting at once; the rows that act on the running application also push the new
// value there (the model's play action and volume step, the delegate's settings, the core's art
// switch).

#include <QWidget>

#include "settings/SettingsEnvironment.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace ombrix {

class GeneralSettings final : public QWidget {
  Q_OBJECT

 public:
  // Reads whether the application is a login item once, now.
  explicit GeneralSettings(const SettingsEnvironment& environment, QWidget* parent = nullptr);
  ~GeneralSettings() override;
  Q_DISABLE_COPY(GeneralSettings)

  // The launch-at-login step: asks for `on`, shows the failure (or clears the last one) and sets
  // the toggle to what the entry reads afterwards.
  void setLaunchAtLogin(bool on);
  // The last failure of a launch-at-login change; empty when none.
  QString loginError() const;

 private:
  void syncFromSettings();
  void applySettings();
  // Reads whether the desktop shows a tray and says so.
  void showTray();

  SettingsEnvironment m_env;
  QCheckBox* m_launchAtLogin;
  QLabel* m_loginError;
  QCheckBox* m_menuBarExtra;
  QCheckBox* m_menuBarOnly;
  QLabel* m_noTray;
  QCheckBox* m_trackNotifications;
  QComboBox* m_defaultPlayAction;
  QSpinBox* m_volumeStep;
  QCheckBox* m_confirmClearQueue;
  QCheckBox* m_internetArt;
  bool m_trayAvailable = true;
};

}  // namespace ombrix

#pragma once

// What the settings window works with: the shared model, settings and updater, and the desktop
// services it calls. Members left empty get the running application's: the delegate's
// applySettings, the process's hotkey registrar, the system beep, the desktop's tray, the XDG
// autostart entry, the
// app's cache folder, the file manager, the skins folder and the file chooser. Tests replace
// them.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace ombrix {

class AppModel;
class AppSettings;
class GlobalHotkeys;
class LoginItem;
namespace update {
class Updater;
}  // namespace update

struct SettingsEnvironment {
  SettingsEnvironment(AppModel& model_, AppSettings& settings_, update::Updater& updater_)
      : model(model_), settings(settings_), updater(updater_) {}

  AppModel& model;
  AppSettings& settings;
  update::Updater& updater;

  // The registrar whose conflicts the Keyboard tab marks and whose grabs it drops while a
  // shortcut is recorded; null: GlobalHotkeys::shared().
  GlobalHotkeys* hotkeys = nullptr;
  // Applies the settings to the running application (and registers the hotkeys again); empty:
  // AppDelegate::applySettings while the delegate is alive, else nothing.
  std::function<void()> applySettings;
  // The alert sound of a refused key combination; empty: QApplication::beep.
  std::function<void()> beep;
  // Whether the desktop shows a system tray, asked again whenever SystemTray::shared() changes;
  // empty: SystemTray::shared().
  std::function<bool()> systemTray;
  // The application's launch-at-login entry; null: the XDG autostart file.
  std::shared_ptr<LoginItem> loginItem;
  // The folder Reset Cache removes and the file manager shows; empty:
  // AppSettings::cacheDirectory.
  std::function<QString()> cacheDirectory;
  // Shows a folder in the file manager; empty: org.freedesktop.FileManager1, else opens it.
  std::function<void(const QString& folder)> reveal;
  // Builds the Appearance tab; empty: the window has no Appearance tab.
  std::function<QWidget*(QWidget* parent)> appearanceTab;
  // The folder of the user's Retro Mode skins; empty: RetroSkinStore::defaultDirectory.
  QString skinsDirectory;
  // Asks for skin files (several, ".wsz" or ".zip") in a dialog modal to `parent`; an empty list
  // when the user cancels. Empty: the desktop's file chooser.
  std::function<QStringList(QWidget* parent)> chooseSkinFiles;
};

// The same environment with every empty member filled with the running application's service.
SettingsEnvironment withDefaults(SettingsEnvironment environment);

}  // namespace ombrix

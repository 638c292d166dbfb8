#pragma once

// The application's windows and menu commands: main windows (ContentView with the menu bar, any
// number of them), the settings window and the single-instance channel a second launch uses.

#include <QList>
#include <QLocalServer>
#include <QMenuBar>
#include <QObject>
#include <QPointer>

#include <memory>

#include "settings/SettingsView.h"

class ContentView;
class QAction;
class QMenu;

namespace ombrix {

class AppDelegate;
class MenuBarExtra;

// The menus of one main window. Titles, enabled states and the Rooms items follow the model, the
// updater and the settings as they change.
class AppMenus : public QObject {
  Q_OBJECT

 public:
  AppMenus(AppDelegate& delegate, QMenuBar& bar, QObject* parent = nullptr);

  QMenu* applicationMenu() const { return m_application; }
  QMenu* editMenu() const { return m_edit; }
  QMenu* browseMenu() const { return m_browse; }
  QMenu* playbackMenu() const { return m_playback; }
  QMenu* roomsMenu() const { return m_rooms; }
  QMenu* windowMenu() const { return m_window; }
  QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
  QAction* playPauseAction() const { return m_playPause; }
  QAction* queueAction() const { return m_queue; }

 private:
  void updateTitles();
  void rebuildRooms();

  AppDelegate& m_delegate;
  QMenu* m_application;
  QMenu* m_edit;
  QMenu* m_browse;
  QMenu* m_playback;
  QMenu* m_rooms;
  QMenu* m_window;
  QAction* m_checkForUpdates;
  QAction* m_playPause;
  QAction* m_queue;
};

// Opens main windows and the settings window, keeps the tray item; sets
// AppDelegate::openMainWindow.
class AppWindows : public QObject {
  Q_OBJECT

 public:
  explicit AppWindows(AppDelegate& delegate, QObject* parent = nullptr);
  ~AppWindows() override;

  // The application's one AppWindows; null while none exists.
  static AppWindows* instance();

  // A new main window, shown.
  ContentView* openMainWindow();
  // Opens the settings window, or raises the open one. It is built afresh each time it opens.
  void openSettings();
  SettingsView* settingsWindow() const { return m_settings; }
  void showAbout();
  QList<ContentView*> mainWindows() const;
  AppMenus* menusOf(ContentView* window) const;
  MenuBarExtra& menuBarExtra() const { return *m_menuBarExtra; }

 private:
  AppDelegate& m_delegate;
  std::unique_ptr<MenuBarExtra> m_menuBarExtra;
  QList<QPointer<ContentView>> m_windows;
  QPointer<SettingsView> m_settings;
  int m_opened = 0;
};

// The single-instance channel: the first launch listens; a later launch asks it to show its main
// window and ends. The name is per user; OMBRIX_INSTANCE_NAME replaces it (tests).
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(QObject* parent = nullptr);

  static QString serverName();
  // True when another instance answered and was asked to show its window.
  static bool askRunningInstance();
  // Starts listening; false when the name cannot be taken.
  bool listen();

 Q_SIGNALS:
  void reopenRequested();

 private:
  QLocalServer m_server;
};

}  // namespace ombrix

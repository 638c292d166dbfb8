#pragma once

// The application's windows and menu commands: main windows (ContentView with the menu bar, any
// number of them) and the settings window.

#include <QList>
#include <QMenuBar>
#include <QMessageBox>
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
  QAction* settingsAction() const { return m_settingsItem; }
  QAction* closeWindowAction() const { return m_closeWindow; }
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
  QAction* m_settingsItem;
  QAction* m_closeWindow;
  QAction* m_playPause;
  QAction* m_queue;
};

// Opens main windows and the settings window, keeps the tray item and shows what the updater has
// to tell; sets AppDelegate::openMainWindow.
//
// Closing the last window (main windows, the settings window or any other window of the
// application's own; not the tray's panel) asks the application to quit, unless menu-bar-only
// mode is in effect: only then does the tray item stand in for the windows. When that mode ends
// with no window open (the tray went away), a main window opens.
class AppWindows : public QObject {
  Q_OBJECT

 public:
  explicit AppWindows(AppDelegate& delegate, QObject* parent = nullptr);
  ~AppWindows() override;

  // The application's one AppWindows; null while none exists.
  static AppWindows* instance();

  // A new main window, shown, with the keyboard focus in its sidebar (where Space plays and
  // pauses), not in the search field. The first of a run opens where the last one was left
  // (size, place, maximised, queue inspector) when a screen still shows that place; every one
  // fits its screen.
  ContentView* openMainWindow();
  // The main window the launch presents: made now, shown once the model holds the core's first
  // snapshot (at once when it does already), so that its first frame lists the rooms of the
  // topology cache rather than the search for speakers. The core hands that snapshot over as it
  // starts; a main window asked for before then is this one, shown at once. When that frame lists
  // rooms, the core's later events (the speakers' first answers) wait until it has been drawn.
  // Its list makes the rows out of view once that frame is out.
  ContentView* presentMainWindowAtLaunch();
  // Opens the settings window, or raises the open one. It is built afresh each time it opens.
  void openSettings();
  SettingsView* settingsWindow() const { return m_settings; }
  // The About box, modal to the active window, while it is shown.
  void showAbout();
  QMessageBox* aboutBox() const { return m_about; }
  QList<ContentView*> mainWindows() const;
  AppMenus* menusOf(ContentView* window) const;
  MenuBarExtra& menuBarExtra() const { return *m_menuBarExtra; }
  // The updater's latest notice, while it is shown.
  QMessageBox* updateNotice() const { return m_updateNotice; }

 Q_SIGNALS:
  // The last window closed and nothing else keeps the application reachable.
  void quitRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ContentView* makeMainWindow();
  void present(ContentView* window);
  void showUpdateNotice(const QString& text);
  // Keeps the main window's place, size and queue inspector for the next start.
  void keepPlace(ContentView* window);
  // After a window closed: none left and no tray standing in for them asks to quit.
  void windowClosed();
  static bool isAnyWindowOpen();

  AppDelegate& m_delegate;
  std::unique_ptr<MenuBarExtra> m_menuBarExtra;
  QList<QPointer<ContentView>> m_windows;
  // The launch's main window while it waits for the core's first snapshot.
  QPointer<ContentView> m_launchWindow;
  QPointer<SettingsView> m_settings;
  QPointer<QMessageBox> m_updateNotice;
  QMessageBox* m_about = nullptr;
  int m_opened = 0;
  bool m_placeRestored = false;
  bool m_closing = false;
};

}  // namespace ombrix

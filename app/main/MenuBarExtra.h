#pragma once

// The application's item in the desktop's system tray (a StatusNotifierItem where the desktop
// has a watcher, else the older embedded icon) with the panel it opens: shown while the settings
// ask for the menu-bar extra or for menu-bar-only mode, and only on a desktop with a tray. A
// click toggles the panel beside the icon; the context menu offers "Open Ombrix" and "Quit".

#include <functional>
#include <optional>

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>

#include "model/AppClock.h"

class QMenu;
class QSystemTrayIcon;

namespace ombrix {

class AppModel;
class AppSettings;
class MenuBarPanel;

class MenuBarExtra final : public QObject {
  Q_OBJECT

 public:
  // `trayProbe` says whether the desktop has a system tray; empty: SystemTray::shared(), followed
  // as it changes.
  MenuBarExtra(AppModel& model, AppSettings& settings, std::function<bool()> trayProbe = {},
               QObject* parent = nullptr);
  ~MenuBarExtra() override;
  Q_DISABLE_COPY(MenuBarExtra)

  // What the settings ask for: the menu-bar extra or menu-bar-only mode is on.
  bool isInserted() const;
  // Whether the tray item is there now.
  bool isShown() const;
  QSystemTrayIcon* trayIcon() const { return m_tray; }
  QMenu* contextMenu() const { return m_menu; }

  // The open panel; null while it is closed. A new panel is made each time it opens.
  MenuBarPanel* panel() const;
  // Opens the panel beside the tray icon (or the pointer), or closes it when it is open.
  void togglePanel();
  void showPanel();
  void hidePanel();

  // The icon "MenuBarIcon": a small badge that reads on light and dark panels.
  static QIcon menuBarIcon();

  // Where a panel of `size` goes for an icon at `anchor` (a point when the icon's place is
  // unknown) on a screen whose free area is `screen`: below the icon when it sits in the upper
  // half of the screen, above it otherwise, centred on it and kept inside the screen.
  static QPoint placePanel(QSize size, QRect anchor, QRect screen);

 Q_SIGNALS:
  void shownChanged();
  void panelChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateShown();
  void hideIfFocusLeft();

  AppModel& m_model;
  AppSettings& m_settings;
  std::function<bool()> m_trayProbe;
  QSystemTrayIcon* m_tray = nullptr;
  QMenu* m_menu;
  QPointer<MenuBarPanel> m_panel;
  // Where the open panel stands: the icon (or pointer) it belongs to and the screen's free area.
  QRect m_anchor;
  QRect m_screenArea;
  // When the panel last closed because the focus went elsewhere: a click on the tray icon takes
  // the focus first, and that same click must not open the panel again.
  std::optional<ContinuousTime> m_closedByFocusAt;
};

}  // namespace ombrix

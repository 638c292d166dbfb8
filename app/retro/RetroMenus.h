#pragma once

// The native menus and the alert of the Retro window: its context menu, the favourites menu and
// the confirmation before the queue is cleared. Each menu is first described as plain values
// (titles, check marks, enabled flags and what choosing an item does), as it stands at the moment
// it is built, and then rendered to a QMenu. Actions read the selection and the settings when
// they run, not when the menu was built.

#include <functional>
#include <vector>

#include <QAction>
#include <QString>

#include "bindings/Records.h"

class QMenu;
class QWidget;

namespace ombrix {

class AppModel;
class AppSettings;
class RetroWindowControls;

// A menu item that runs a closure when chosen; it has no shortcut.
class RetroMenuItem final : public QAction {
  Q_OBJECT

 public:
  RetroMenuItem(const QString& title, std::function<void()> run, QObject* parent = nullptr);
  ~RetroMenuItem() override;
  Q_DISABLE_COPY(RetroMenuItem)

  // Runs the closure (what choosing the item does).
  void fire();

 private:
  std::function<void()> m_run;
};

// One entry of a menu description: an item, a separator, or a submenu of the same title.
struct RetroMenuEntry {
  enum class Kind { item, separator, submenu };
  Kind kind = Kind::item;
  QString title;
  // Whether the item has a check-mark column, and whether the mark is on.
  bool checkable = false;
  bool checked = false;
  bool enabled = true;
  std::function<void()> run;             // items: empty does nothing
  std::vector<RetroMenuEntry> children;  // submenus

  static RetroMenuEntry separator() { return {Kind::separator, {}, false, false, true, {}, {}}; }
};

struct RetroMenu {
  QString title;
  std::vector<RetroMenuEntry> entries;
};

// The context menu as it stands now; `equalizer`, `playlist` and `rooms` tell which of the page's
// sub-windows are open.
RetroMenu retroContextMenu(RetroWindowControls& controls, AppModel& model, AppSettings& settings,
                           bool equalizer, bool playlist, bool rooms);

// The favourites menu for a loaded list: the first 200 items, the unplayable ones disabled, or
// one disabled "No Sonos Favourites" when there are none.
RetroMenu retroFavouritesMenu(AppModel& model, const std::vector<BrowseItem>& favourites);

// A QMenu of `parent` made from `menu`; it deletes itself when it closes.
QMenu* renderRetroMenu(const RetroMenu& menu, QWidget* parent);

// The context menu as it stands now, rendered; the caller pops it up at the mouse.
QMenu* makeRetroContextMenu(RetroWindowControls& controls, AppModel& model, AppSettings& settings,
                            bool equalizer, bool playlist, bool rooms, QWidget* parent);

// Loads the favourites of the selected household (else the first supported one) off the GUI
// thread and pops their menu up in the Retro window, at the point where the mouse was when this
// was called. Nothing without a household or a window; a failed load shows the empty menu.
void showRetroFavouritesMenu(RetroWindowControls& controls, AppModel& model);

// Clears the selected group's queue; with the confirmation setting on, only after an alert modal
// to the Retro window (none without a window). Cancelling, or a failed clear, sends the page its
// queue again.
void confirmAndClearRetroQueue(RetroWindowControls& controls, AppModel& model,
                               AppSettings& settings);

}  // namespace ombrix

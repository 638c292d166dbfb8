#pragma once

// The keyboard of a list or grid of items, the same in every list of the app: the row that shows
// the keyboard's place is the row the keys act on.
//
//  - Entering the list other than by a click or the window's coming back (Tab, Shift+Tab, a
//    shortcut, the app moving the focus there) with nothing selected selects its current row, or
//    the first row in sight when it has none: the row is drawn, the keys act on it, and Down goes
//    on to the next one.
//  - Return (or Enter), Delete (or Backspace) and the menu key (or Shift+F10) act on the selected
//    rows when the current row is one of them, else on the current row alone.
//  - Home and End go to the first and the last row that is an item, past a section's title;
//    PageUp and PageDown go a page up or down to a row that is an item, over sections' titles.
//  - The list has a current row only while it holds the focus, so a screen reader finds no row
//    "focused" in a list the focus has left; the row comes back with the focus, and is announced
//    after the list itself.

#include <QObject>
#include <QPersistentModelIndex>

#include <functional>
#include <vector>

class QKeyEvent;
class QListView;
class QPoint;

class ItemViewKeys final : public QObject {
  Q_OBJECT

 public:
  struct Actions {
    // Return or Enter; false leaves the key to whoever handles it next.
    std::function<bool(const std::vector<int>& rows)> activate;
    // Delete or Backspace; none: the list deletes nothing.
    std::function<void(const std::vector<int>& rows)> remove;
    // The menu for the row at `at` (in the viewport), as a right-click there opens it; none: the
    // list has no menu.
    std::function<void(const QPoint& at)> menu;
  };

  // Installs the rule on `view` (which owns what this makes).
  static ItemViewKeys* install(QListView* view, Actions actions);

  // The rows the keys act on, in ascending order; none in a list without rows.
  static std::vector<int> keyRows(const QListView* view);

  // The menu key, or Shift+F10.
  static bool isMenuKey(const QKeyEvent* key);

  // The first or the last row the keys can land on, where Home and End go (a section's title is
  // none); invalid in a list without one.
  static QModelIndex endRow(const QListView* view, bool last);

  // The row a page up (or down) from the current one that the keys can land on: the item there
  // (at least the next row), else the nearest one beyond it (over a section's title), else the
  // nearest one short of it; the current row when there is none that way. A list of rows (not a
  // grid) only; invalid without a current row.
  static QModelIndex pageRow(const QListView* view, bool down);

  ~ItemViewKeys() override;
  Q_DISABLE_COPY(ItemViewKeys)

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ItemViewKeys(QListView* view, Actions actions);

  void enter(Qt::FocusReason reason);
  // Makes the row the list was entered on current, once Qt has told of the list.
  void placeCurrent();
  // Entered by the keyboard before its rows came (a list that loads): selects the row in sight
  // once they are there, if the list still has the focus and nothing selected.
  void selectWhenRowsCome();
  void rowsCame();
  // Sets the current row aside while the list is without the focus.
  void putCurrentAside();
  void openMenu();
  void announceCurrent();

  QListView* m_view;
  Actions m_actions;
  QPersistentModelIndex m_aside;
  QPersistentModelIndex m_entering;
  QMetaObject::Connection m_rowsInserted;
  QMetaObject::Connection m_modelReset;
};

#pragma once

// The alarm list's widget: a header item per room and an item per alarm, each shown by a widget
// of its own (AlarmSectionLabel, AlarmRow).
//
// Assistive tools read it as those widgets: each alarm row one list item named by its spoken
// label, selected with the list's selection, focused only while the list itself has the focus and
// the row is its current one, checked while the alarm is on, and with a Toggle action that
// switches the alarm. (Qt reads a list widget by its items' data alone: Toggle would change the
// selection, and the current item would stay focused after the focus left.) Its children are the
// row's Edit button and switch, so the focus on either is found in the tree.
//
// Entering the list from the keyboard selects its current row, the row it shows the focus on,
// and tells assistive tools about that row after the list, so the row is what they read last.
// The focus entering a row's Edit button or switch, or a click on one (which leaves the keyboard
// in the list), makes that row the current, selected one: the keys the list takes from there
// (Delete, the menu key) act on the row the user is on, as the buttons themselves do.

#include <QLabel>
#include <QListWidget>

class AlarmRow;

class AlarmList final : public QListWidget {
  Q_OBJECT

 public:
  explicit AlarmList(QWidget* parent = nullptr);
  ~AlarmList() override;
  Q_DISABLE_COPY(AlarmList)

  // The row of `item`; null for a header or no item.
  AlarmRow* rowOf(const QListWidgetItem* item) const;
  // The row of the current item; null when it is not an alarm.
  AlarmRow* currentRow() const;
  // The item `row` stands on; null when it stands on none.
  QListWidgetItem* itemOf(const QWidget* row) const;
  // Makes the item `row` stands on the current, selected one.
  void makeCurrent(const QWidget* row);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

 private:
  void followFocus(QWidget* old, QWidget* now);
};

// A room's header in the alarm list.
class AlarmSectionLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit AlarmSectionLabel(const QString& room, QWidget* parent = nullptr);
  ~AlarmSectionLabel() override;
  Q_DISABLE_COPY(AlarmSectionLabel)
};

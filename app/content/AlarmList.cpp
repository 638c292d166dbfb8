#include "content/AlarmList.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QPushButton>

#include "content/AlarmRow.h"
#include "content/ToggleSwitch.h"
#include "widgets/AccessibleWidgets.h"
#include "widgets/ItemViewKeys.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

namespace {

// The list an entry's widget stands in (on its viewport).
AlarmList* listAround(const QWidget* entry) {
  for (QWidget* w = entry->parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* list = qobject_cast<AlarmList*>(w)) {
      return list;
    }
  }
  return nullptr;
}

// A header or a row as the list's child.
class EntryInterface : public AccessibleWidgets::PartsInterface {
 public:
  explicit EntryInterface(QWidget* entry) : PartsInterface(entry, QAccessible::ListItem) {}

  QAccessibleInterface* parent() const override {
    if (AlarmList* list = listAround(widget())) {
      return QAccessible::queryAccessibleInterface(list);
    }
    return QAccessibleWidget::parent();
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (const AlarmList* list = listAround(widget())) {
      const QWidget* viewport = list->viewport();
      const QRect at(widget()->mapTo(viewport, QPoint(0, 0)), widget()->size());
      state.offscreen = !viewport->rect().intersects(at);
    }
    return state;
  }

 protected:
  QList<QWidget*> parts() const override { return {}; }
};

class HeaderInterface final : public EntryInterface {
 public:
  explicit HeaderInterface(AlarmSectionLabel* label) : EntryInterface(label) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      return static_cast<const QLabel*>(widget())->text();
    }
    return EntryInterface::text(t);
  }
  QStringList actionNames() const override { return {}; }
};

// The labels are read in the row's name; the Edit button and the switch stay parts of it.
class RowInterface final : public EntryInterface {
 public:
  explicit RowInterface(AlarmRow* row) : EntryInterface(row) {}

  QAccessible::State state() const override {
    QAccessible::State state = EntryInterface::state();
    const AlarmList* list = listAround(row());
    const QListWidgetItem* item = list != nullptr ? list->itemOf(row()) : nullptr;
    state.selectable = true;
    state.selected = item != nullptr && item->isSelected();
    state.focusable = true;
    state.focused = item != nullptr && list->hasFocus() && list->currentItem() == item;
    state.checkable = true;
    state.checked = row()->alarm().enabled;
    return state;
  }

  QStringList actionNames() const override {
    return {QAccessibleActionInterface::toggleAction(),
            QAccessibleActionInterface::setFocusAction()};
  }
  void doAction(const QString& name) override {
    if (name == QAccessibleActionInterface::toggleAction()) {
      row()->toggleAlarm();
    } else if (name == QAccessibleActionInterface::setFocusAction()) {
      if (AlarmList* list = listAround(row())) {
        if (QListWidgetItem* item = list->itemOf(row())) {
          list->setCurrentItem(item);
          list->setFocus(Qt::OtherFocusReason);
        }
      }
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  AlarmRow* row() const { return static_cast<AlarmRow*>(widget()); }
  QList<QWidget*> parts() const override { return {row()->editButton(), row()->toggle()}; }
};

class ListInterface final : public QAccessibleWidget {
 public:
  explicit ListInterface(AlarmList* list) : QAccessibleWidget(list, QAccessible::List) {}

  int childCount() const override { return list()->count(); }
  QAccessibleInterface* child(int index) const override {
    const QListWidgetItem* item = list()->item(index);
    QWidget* entry =
        item != nullptr ? list()->itemWidget(const_cast<QListWidgetItem*>(item)) : nullptr;
    return entry != nullptr ? QAccessible::queryAccessibleInterface(entry) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* entry = child != nullptr ? qobject_cast<const QWidget*>(child->object()) : nullptr;
    const QListWidgetItem* item = entry != nullptr ? list()->itemOf(entry) : nullptr;
    return item != nullptr ? list()->row(item) : -1;
  }
  // While the list has the focus, its current row has it.
  QAccessibleInterface* focusChild() const override {
    if (list()->hasFocus()) {
      AlarmRow* row = list()->currentRow();
      return row != nullptr ? QAccessible::queryAccessibleInterface(row) : nullptr;
    }
    return QAccessibleWidget::focusChild();
  }

 private:
  AlarmList* list() const { return static_cast<AlarmList*>(widget()); }
};

// Asked with the most derived class name first: these names are this file's classes only.
QAccessibleInterface* factory(const QString& key, QObject* object) {
  if (key == "AlarmList"_L1) {
    return new ListInterface(static_cast<AlarmList*>(object));
  }
  if (key == "AlarmRow"_L1) {
    return new RowInterface(static_cast<AlarmRow*>(object));
  }
  if (key == "AlarmSectionLabel"_L1) {
    return new HeaderInterface(static_cast<AlarmSectionLabel*>(object));
  }
  return nullptr;
}

// Before the first list exists: an interface is made once per object and kept.
void installFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  Q_UNUSED(installed)
}

}  // namespace

AlarmList::AlarmList(QWidget* parent) : QListWidget(parent) {
  installFactory();
  setObjectName(u"alarmsListWidget"_s);
  setAccessibleName(u"Alarms"_s);
  connect(qApp, &QApplication::focusChanged, this, &AlarmList::followFocus);
}

AlarmList::~AlarmList() = default;

AlarmRow* AlarmList::rowOf(const QListWidgetItem* item) const {
  return item != nullptr ? qobject_cast<AlarmRow*>(itemWidget(const_cast<QListWidgetItem*>(item)))
                         : nullptr;
}

AlarmRow* AlarmList::currentRow() const {
  return rowOf(currentItem());
}

QListWidgetItem* AlarmList::itemOf(const QWidget* row) const {
  for (int i = 0; i < count(); ++i) {
    if (itemWidget(item(i)) == row) {
      return item(i);
    }
  }
  return nullptr;
}

void AlarmList::focusInEvent(QFocusEvent* event) {
  // Qt makes the first row current when there is none.
  QListWidget::focusInEvent(event);
  const Qt::FocusReason reason = event->reason();
  QListWidgetItem* current = currentItem();
  if (current == nullptr || reason == Qt::MouseFocusReason || reason == Qt::PopupFocusReason ||
      reason == Qt::ActiveWindowFocusReason) {
    return;
  }
  if (!current->isSelected()) {
    setCurrentItem(current, QItemSelectionModel::ClearAndSelect);
  }
  // Qt tells of the list's focus after this, which a screen reader would read last: the row is
  // told of once that is done.
  if (QAccessible::isActive()) {
    QMetaObject::invokeMethod(
        this,
        [this, row = QPointer<QWidget>(itemWidget(current))] {
          if (row != nullptr && hasFocus() && itemWidget(currentItem()) == row) {
            QAccessibleEvent focus(row, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
          }
        },
        Qt::QueuedConnection);
  }
}

void AlarmList::makeCurrent(const QWidget* row) {
  QListWidgetItem* item = itemOf(row);
  if (item != nullptr && (item != currentItem() || !item->isSelected())) {
    setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  }
}

void AlarmList::followFocus(QWidget*, QWidget* now) {
  for (QWidget* w = now; w != nullptr && w != this; w = w->parentWidget()) {
    if (qobject_cast<AlarmRow*>(w) != nullptr) {
      makeCurrent(w);
      // The part in focus is shown, also where its row was current already (Qt scrolls only to
      // a row that becomes current).
      if (QListWidgetItem* item = itemOf(w)) {
        scrollToItem(item);
      }
      return;
    }
  }
}

void AlarmList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // Qt's list tells assistive tools that its new current row has the focus even while the focus
  // is elsewhere (on a row's switch, when another alarm is deleted): only the list that has the
  // focus tells of its current row.
  if (hasFocus()) {
    QListWidget::currentChanged(current, previous);
  } else {
    QAbstractItemView::currentChanged(current, previous);
  }
}

QModelIndex AlarmList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // Qt's Home and End go to the very first and last rows, and nowhere when that is a room's
  // header: to the first and the last alarm. PageUp and PageDown go over the headers.
  if (action == MoveHome || action == MoveEnd) {
    return ItemViewKeys::endRow(this, action == MoveEnd);
  }
  // Qt's PageUp and PageDown stop at a header.
  if (action == MovePageUp || action == MovePageDown) {
    return ItemViewKeys::pageRow(this, action == MovePageDown);
  }
  return QListWidget::moveCursor(action, modifiers);
}

bool AlarmList::focusNextPrevChild(bool next) {
  // Tab goes on into the row the list shows as its place, not into the first row's parts.
  if (next && hasFocus()) {
    if (AlarmRow* row = currentRow()) {
      row->editButton()->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return QListWidget::focusNextPrevChild(next);
}

AlarmSectionLabel::AlarmSectionLabel(const QString& room, QWidget* parent) : QLabel(parent) {
  installFactory();
  setObjectName(u"sectionLabel"_s);
  setTextFormat(Qt::PlainText);
  setContentsMargins(12, 10, 12, 2);
  Typography::apply(this, TextStyle::headline, Tone::secondary);
  setText(room);
}

AlarmSectionLabel::~AlarmSectionLabel() = default;

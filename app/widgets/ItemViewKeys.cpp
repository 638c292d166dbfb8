#include "widgets/ItemViewKeys.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListView>

#include <algorithm>
#include <utility>

namespace {

bool isSelectable(const QModelIndex& index) {
  const Qt::ItemFlags flags = index.flags();
  return index.isValid() && flags.testFlag(Qt::ItemIsEnabled) &&
         flags.testFlag(Qt::ItemIsSelectable);
}

// The first selectable row at or after `row`; an invalid index when there is none.
QModelIndex selectableFrom(const QListView* view, int row) {
  const QAbstractItemModel* model = view->model();
  const QModelIndex root = view->rootIndex();
  for (int n = model->rowCount(root); row < n; ++row) {
    const QModelIndex index = model->index(row, view->modelColumn(), root);
    if (isSelectable(index) && !view->isRowHidden(row)) {
      return index;
    }
  }
  return {};
}

// The first row the list shows at its top (a grid's first tile in sight); the first row of all
// when none is in sight.
QModelIndex firstInSight(const QListView* view) {
  const QRect area = view->viewport()->rect();
  // Rows lie below one another and tiles left to right: the smallest row met along the top edge,
  // a little further down each time (past a grid's padding), is the first one in sight.
  const int xs[] = {area.width() / 8, area.width() / 2, area.width() * 7 / 8};
  for (int y = 1; y < area.height(); y += 4) {
    int first = -1;
    for (const int x : xs) {
      const QModelIndex index = view->indexAt(QPoint(x, y));
      if (index.isValid() && (first < 0 || index.row() < first)) {
        first = index.row();
      }
    }
    if (first >= 0) {
      if (const QModelIndex index = selectableFrom(view, first); index.isValid()) {
        return index;
      }
      break;
    }
  }
  return selectableFrom(view, 0);
}

}  // namespace

// Reachable from the view for as long as the view lives: QObject children go with it.
ItemViewKeys* ItemViewKeys::install(QListView* view, Actions actions) {
  return new ItemViewKeys(view, std::move(actions));
}

ItemViewKeys::ItemViewKeys(QListView* view, Actions actions)
    : QObject(view), m_view(view), m_actions(std::move(actions)) {
  setObjectName(QStringLiteral("itemViewKeys"));
  m_view->installEventFilter(this);
  if (QItemSelectionModel* selection = m_view->selectionModel()) {
    // A row made current by the program while the focus is elsewhere (a reload keeping the
    // selection, a jump to a letter) is set aside as well.
    connect(
        selection, &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
          if (current.isValid() && qobject_cast<QListView*>(m_view) != nullptr &&
              !m_view->hasFocus()) {
            QMetaObject::invokeMethod(this, &ItemViewKeys::putCurrentAside, Qt::QueuedConnection);
          }
        });
  }
}

ItemViewKeys::~ItemViewKeys() = default;

std::vector<int> ItemViewKeys::keyRows(const QListView* view) {
  const QItemSelectionModel* selection = view->selectionModel();
  if (selection == nullptr) {
    return {};
  }
  const QModelIndex current = selection->currentIndex();
  std::vector<int> rows;
  if (!current.isValid() || selection->isSelected(current)) {
    for (const QModelIndex& index : selection->selectedIndexes()) {
      rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  }
  if (rows.empty() && current.isValid()) {
    rows.push_back(current.row());
  }
  return rows;
}

bool ItemViewKeys::isMenuKey(const QKeyEvent* key) {
  const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
  return key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && held == Qt::ShiftModifier);
}

QModelIndex ItemViewKeys::endRow(const QListView* view, bool last) {
  if (!last) {
    return selectableFrom(view, 0);
  }
  const QAbstractItemModel* model = view->model();
  const QModelIndex root = view->rootIndex();
  for (int row = model->rowCount(root) - 1; row >= 0; --row) {
    const QModelIndex index = model->index(row, view->modelColumn(), root);
    if (isSelectable(index) && !view->isRowHidden(row)) {
      return index;
    }
  }
  return {};
}

QModelIndex ItemViewKeys::pageRow(const QListView* view, bool down) {
  const QModelIndex current = view->currentIndex();
  if (!current.isValid()) {
    return {};
  }
  const QAbstractItemModel* model = view->model();
  const QModelIndex root = view->rootIndex();
  const int by = down ? 1 : -1;
  const int beyond = down ? model->rowCount(root) : -1;
  const auto at = [&](int row) { return model->index(row, view->modelColumn(), root); };
  // As Qt goes: to the last row that starts within a viewport's height of the current one.
  const int y =
      view->visualRect(current).center().y() + by * std::max(1, view->viewport()->height());
  int target = current.row();
  for (int row = current.row() + by; row != beyond; row += by) {
    if (view->isRowHidden(row)) {
      continue;
    }
    const QRect shown = view->visualRect(at(row));
    if (down ? shown.top() > y : shown.bottom() < y) {
      break;
    }
    target = row;
  }
  if (target == current.row()) {
    if (target + by == beyond) {
      return current;
    }
    target += by;
  }
  // Over a section's title to the row beyond it; at the end, back to the last row short of it.
  for (int row = target; row != beyond; row += by) {
    if (isSelectable(at(row)) && !view->isRowHidden(row)) {
      return at(row);
    }
  }
  for (int row = target - by; row != current.row(); row -= by) {
    if (isSelectable(at(row)) && !view->isRowHidden(row)) {
      return at(row);
    }
  }
  return current;
}

bool ItemViewKeys::eventFilter(QObject* watched, QEvent* event) {
  // A list being destroyed loses its focus once it is no list any more.
  if (watched != m_view || qobject_cast<QListView*>(watched) == nullptr) {
    return QObject::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::FocusIn: {
      // A menu opened over the list hands the focus back as it was.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::PopupFocusReason) {
        break;
      }
      enter(reason);
      // The view's own handling would make its first row current now, while it has the focus,
      // and Qt would tell assistive tools of that row before the list: the view is only redrawn
      // with the focus here.
      m_view->update();
      m_view->viewport()->update();
      return true;
    }
    case QEvent::FocusOut:
      if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        putCurrentAside();
      }
      break;
    case QEvent::ContextMenu:
      // The menu key as the windowing system reports it: the menu of the row in focus, not of
      // the row under the pointer.
      if (m_actions.menu &&
          static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        openMenu();
        return true;
      }
      break;
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && held == Qt::NoModifier &&
          m_actions.activate) {
        const std::vector<int> rows = keyRows(m_view);
        return !rows.empty() && m_actions.activate(rows);
      }
      if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) &&
          held == Qt::NoModifier && m_actions.remove) {
        if (const std::vector<int> rows = keyRows(m_view); !rows.empty()) {
          m_actions.remove(rows);
        }
        return true;
      }
      if (m_actions.menu && isMenuKey(key)) {
        openMenu();
        return true;
      }
      // Qt's list goes to its very first or last row, and none at all when that is a title.
      if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) && held == Qt::NoModifier) {
        const QModelIndex row = endRow(m_view, key->key() == Qt::Key_End);
        if (row.isValid() && m_view->selectionModel() != nullptr) {
          m_view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
          m_view->scrollTo(row);
        }
        return true;
      }
      // Qt's list stops at a section's title, or sticks beside it.
      if ((key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) &&
          held == Qt::NoModifier && m_view->viewMode() == QListView::ListMode) {
        const QModelIndex row = pageRow(m_view, key->key() == Qt::Key_PageDown);
        if (row.isValid() && m_view->selectionModel() != nullptr) {
          m_view->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
          m_view->scrollTo(row);
        }
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void ItemViewKeys::enter(Qt::FocusReason reason) {
  QItemSelectionModel* selection = m_view->selectionModel();
  if (selection == nullptr || m_view->model() == nullptr) {
    return;
  }
  QModelIndex place = selection->currentIndex();
  if (!place.isValid()) {
    place = m_aside;
  }
  m_aside = QPersistentModelIndex();
  // A click selects what it clicks and the window coming back changes nothing; the keyboard (or
  // the app moving the focus on) arriving in a list with nothing selected selects that row.
  const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                          reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
  if (byKeyboard && !selection->hasSelection()) {
    if (!isSelectable(place)) {
      place = firstInSight(m_view);
    }
    if (place.isValid()) {
      selection->select(place, QItemSelectionModel::ClearAndSelect);
      m_view->scrollTo(place);
    } else {
      selectWhenRowsCome();
    }
  }
  // Qt tells assistive tools about the list after this event, and about a row made current while
  // the list has the focus at once: the row becomes current once the list has been told of.
  m_entering = place;
  QMetaObject::invokeMethod(this, &ItemViewKeys::placeCurrent, Qt::QueuedConnection);
}

void ItemViewKeys::placeCurrent() {
  const QModelIndex place = std::exchange(m_entering, QPersistentModelIndex());
  QItemSelectionModel* selection = m_view->selectionModel();
  if (selection == nullptr || !m_view->hasFocus()) {
    if (!m_aside.isValid()) {
      m_aside = place;
    }
    return;
  }
  if (!selection->currentIndex().isValid() && place.isValid()) {
    // Qt tells of the row as it becomes current in the list that has the focus.
    selection->setCurrentIndex(place, QItemSelectionModel::NoUpdate);
    return;
  }
  announceCurrent();
}

void ItemViewKeys::selectWhenRowsCome() {
  QObject::disconnect(m_rowsInserted);
  QObject::disconnect(m_modelReset);
  const QAbstractItemModel* model = m_view->model();
  // Once the view has taken the rows in.
  m_rowsInserted = connect(model, &QAbstractItemModel::rowsInserted, this, &ItemViewKeys::rowsCame,
                           Qt::QueuedConnection);
  m_modelReset = connect(model, &QAbstractItemModel::modelReset, this, &ItemViewKeys::rowsCame,
                         Qt::QueuedConnection);
}

void ItemViewKeys::rowsCame() {
  QItemSelectionModel* selection = m_view->selectionModel();
  if (!m_view->hasFocus() || selection == nullptr || selection->hasSelection()) {
    QObject::disconnect(m_rowsInserted);
    QObject::disconnect(m_modelReset);
    return;
  }
  if (const QModelIndex row = firstInSight(m_view); row.isValid()) {
    QObject::disconnect(m_rowsInserted);
    QObject::disconnect(m_modelReset);
    // Qt tells of the row as it becomes current in the list that has the focus.
    selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    m_view->scrollTo(row);
  }
}

void ItemViewKeys::putCurrentAside() {
  QItemSelectionModel* selection = m_view->selectionModel();
  if (selection == nullptr || m_view->hasFocus()) {
    return;
  }
  if (const QModelIndex current = selection->currentIndex(); current.isValid()) {
    m_aside = current;
    selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
}

void ItemViewKeys::openMenu() {
  const std::vector<int> rows = keyRows(m_view);
  if (rows.empty()) {
    return;
  }
  QModelIndex at = m_view->currentIndex();
  if (!at.isValid()) {
    at = m_view->model()->index(rows.front(), m_view->modelColumn(), m_view->rootIndex());
  }
  m_view->scrollTo(at);
  m_actions.menu(m_view->visualRect(at).center());
}

void ItemViewKeys::announceCurrent() {
  if (!QAccessible::isActive() || !m_view->hasFocus()) {
    return;
  }
  const QModelIndex current = m_view->currentIndex();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_view);
  QAccessibleTableInterface* table = list != nullptr ? list->tableInterface() : nullptr;
  if (!current.isValid() || table == nullptr) {
    return;
  }
  QAccessibleInterface* cell = table->cellAt(current.row(), current.column());
  const int child = cell != nullptr ? list->indexOfChild(cell) : -1;
  if (child >= 0) {
    QAccessibleEvent focus(m_view, QAccessible::Focus);
    focus.setChild(child);
    QAccessible::updateAccessibility(&focus);
  }
}

// The sidebar's keyboard: Up, Down, Home and End through the selectable rows.

#include "views/SidebarView.h"

#include <algorithm>

#include <QKeyEvent>
#include <QScrollArea>

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_scroll && event->type() == QEvent::FocusIn) {
    // The list itself is handed the focus: it goes on to the row that shows it once Qt has told
    // assistive tools of the list, so that the row is what they hear of last.
    QMetaObject::invokeMethod(this, &SidebarView::handFocusToRows, Qt::QueuedConnection);
    return false;
  }
  if (watched == m_scroll && event->type() == QEvent::KeyPress) {
    // The list itself has the focus (as when the window opens): the arrows go into its rows,
    // starting at the selected one.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End) {
      QWidget* start = nullptr;
      for (GroupRow* row : std::as_const(m_rows)) {
        if (row->isSelected()) {
          start = row;
        }
      }
      for (BrowseRow* row : std::as_const(m_browseRows)) {
        if (row->isSelected()) {
          start = row;
        }
      }
      if (start != nullptr && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        start->setFocus(Qt::OtherFocusReason);
      } else {
        moveFocus(nullptr, key == Qt::Key_Up ? Qt::Key_Home : key);
      }
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  auto* row = qobject_cast<QWidget*>(watched);
  if (row == nullptr || !m_order.contains(row)) {
    return QWidget::eventFilter(watched, event);
  }
  if (event->type() == QEvent::FocusIn) {
    m_scroll->ensureWidgetVisible(row, 0, 0);
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End) {
      moveFocus(row, key);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QWidget* SidebarView::keyboardEntry() const {
  QWidget* entry = nullptr;
  for (QWidget* w : std::as_const(m_order)) {
    if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(this)) {
      continue;
    }
    const auto* group = qobject_cast<GroupRow*>(w);
    const auto* browse = qobject_cast<BrowseRow*>(w);
    if (entry == nullptr || (group != nullptr && group->isSelected()) ||
        (browse != nullptr && browse->isSelected())) {
      entry = w;
    }
  }
  return entry;
}

void SidebarView::takeFirstFocus(Qt::FocusReason reason) {
  // Straight to the row: the list, which draws no focus and says nothing, is never announced
  // first when there is a row to go to.
  QWidget* entry = keyboardEntry();
  (entry != nullptr ? entry : m_scroll)->setFocus(reason);
}

void SidebarView::handFocusToRows() {
  // The window's focus, not only the application's: the launch's window gets its rows while it
  // waits to be shown, and opens on the row.
  if (window()->focusWidget() == m_scroll) {
    if (QWidget* entry = keyboardEntry()) {
      entry->setFocus(Qt::OtherFocusReason);
    }
  }
}

void SidebarView::moveFocus(QWidget* from, int key) {
  QList<QWidget*> rows;
  for (QWidget* w : std::as_const(m_order)) {
    if (w->focusPolicy() != Qt::NoFocus && w->isVisibleTo(this)) {
      rows.append(w);
    }
  }
  if (rows.isEmpty()) {
    return;
  }
  const qsizetype at = rows.indexOf(from);
  qsizetype to = at;
  if (at < 0) {
    to = 0;
  } else if (key == Qt::Key_Home) {
    to = 0;
  } else if (key == Qt::Key_End) {
    to = rows.size() - 1;
  } else if (key == Qt::Key_Up) {
    to = std::max<qsizetype>(0, at - 1);
  } else {
    to = std::min<qsizetype>(rows.size() - 1, at + 1);
  }
  rows.at(to)->setFocus(Qt::OtherFocusReason);
}

// A group row's context menu and its drags and drops.

#include "views/GroupRow.h"

#include "views/SidebarParts.h"
#include "views/SleepTimerMenus.h"

#include "model/AppModel.h"
#include "shell/AppSettings.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace sidebarparts;
using ombrix::AppModel;
using ombrix::Group;

// Titles, enabled states and the submenus' contents are taken from the group as it is at this
// call, so an open menu keeps what it was built with when the row is updated. The actions work on
// copies of the ids and on pointers to the model and settings, with the menu as their context:
// their connections end with the menu.
QMenu* GroupRow::buildContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(u"groupContextMenu"_s);
  const std::string coordinator = m_group.coordinatorId;
  const QPointer<GroupRow> self(this);
  AppModel* model = &m_model;

  menu->addAction(u"Group with…"_s, menu, [model, coordinator] {
    model->setSelectedCoordinatorId(coordinator);
    model->setShowGroupingSheet(true);
  });
  // Ungrouping is a new membership of the coordinator alone. A group of one already has that
  // membership, so the action is offered from two members up.
  QAction* ungroup = menu->addAction(u"Ungroup"_s, menu, [model, coordinator] {
    model->setGroupMembers(coordinator, {coordinator});
  });
  ungroup->setEnabled(m_group.memberIds.size() >= 2);
  menu->addSeparator();
  menu->addAction(isPlaying(m_group) ? u"Pause"_s : u"Play"_s, menu,
                  [model, coordinator] { model->togglePlayPause(coordinator); });
  menu->addAction(m_group.groupMuted ? u"Unmute"_s : u"Mute"_s, menu,
                  [model, coordinator] { model->toggleGroupMute(coordinator); });

  const bool live = isLive();
  QMenu* sleep = menu->addMenu(u"Sleep Timer"_s);
  sleep->setObjectName(u"sleepTimerMenu"_s);
  SleepTimerItems::fill(sleep, m_model, m_group);
  sleep->setEnabled(live);

  QMenu* inputs = menu->addMenu(u"Inputs"_s);
  inputs->setObjectName(u"inputsMenu"_s);
  InputsMenu::fill(inputs, m_model, m_group);
  inputs->setEnabled(live);

  menu->addSeparator();
  // A copy, since update() may replace m_group while the menu is open. The preset then holds the
  // members the group had when the menu was built.
  const Group group = m_group;
  const std::string householdId = m_slice.householdId;
  ombrix::AppSettings* settings = &m_settings;
  menu->addAction(u"Save Group as Preset"_s, menu, [settings, group, householdId] {
    ombrix::GroupPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = qs(group.displayName);
    preset.householdId = qs(householdId);
    preset.coordinatorId = qs(group.coordinatorId);
    for (const std::string& id : group.memberIds) {
      preset.memberIds.append(qs(id));
    }
    settings->modifyPresets([&](QList<ombrix::GroupPreset>& presets) { presets.append(preset); });
  });
  return menu;
}

void GroupRow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = buildContextMenu(this);
  // popup() returns while the menu is still open, so it can't be deleted here. Without the
  // attribute each closed menu would stay a child of the row for as long as the row lives.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // From the keyboard the menu opens at the row, not where the pointer happens to be.
  menu->popup(event->reason() == QContextMenuEvent::Keyboard
                  ? m_body->mapToGlobal(QPoint(m_body->width() / 3, m_body->height()))
                  : event->globalPos());
}
void GroupRow::dropTexts(const QStringList& texts) {
  for (const QString& text : texts) {
    // Splitting at line feeds leaves a carriage return on texts with two-character line ends:
    // "A\r\nB" arrives as "A\r" and "B", and the trim makes both usable as ids.
    const std::string id = text.trimmed().toStdString();
    // Only rooms of this row's household.
    const auto household = m_model.householdOfPlayer(id);
    // A text that fits no player of this household is passed over by itself; the ones after it
    // still join.
    if (!household || household->id != m_slice.householdId) {
      continue;
    }
    m_model.join(id, m_group.coordinatorId);
  }
}

void GroupRow::dragEnterEvent(QDragEnterEvent* event) {
  // Entering checks just that there is text. Which ids it holds is looked up in dropTexts, after
  // the drop.
  if (event->mimeData()->hasText()) {
    event->acceptProposedAction();
  }
}

void GroupRow::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasText()) {
    event->acceptProposedAction();
  }
}

void GroupRow::dropEvent(QDropEvent* event) {
  dropTexts(event->mimeData()->text().split(u'\n', Qt::SkipEmptyParts));
  event->acceptProposedAction();
}

// Press, move and release on the body are told apart here: a release emits activated unless the
// move before it grew into a drag. The events are watched, not consumed, and go on to the base
// class.
bool GroupRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_chevron &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // The row draws the ring around its disclosure button.
    QWidget::update();
  }
  if (watched == m_body) {
    if (event->type() == QEvent::MouseButtonPress) {
      auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() == Qt::LeftButton) {
        m_pressAt = press->position().toPoint();
        m_pressed = true;
      }
    } else if (event->type() == QEvent::MouseMove && m_pressed) {
      auto* move = static_cast<QMouseEvent*>(event);
      // The distance is the sum of both axes: with a start distance of 10, a move of 6 across and
      // 4 down begins a drag.
      if ((move->position().toPoint() - m_pressAt).manhattanLength() >=
          QApplication::startDragDistance()) {
        // Cleared before the drag, which runs its own event loop, so that a release at its end
        // isn't taken for a click on the row.
        m_pressed = false;
        startDrag();
      }
    } else if (event->type() == QEvent::MouseButtonRelease && m_pressed) {
      m_pressed = false;
      Q_EMIT activated(m_group.coordinatorId);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void GroupRow::startDrag() {
  auto* drag = new QDrag(this);
  auto* payload = new QMimeData;
  payload->setText(qs(m_group.coordinatorId));
  drag->setMimeData(payload);
  auto* number = static_cast<VolumeNumberLabel*>(m_volume);
  // The number's own background would show as a patch in the grabbed picture, so it is off during
  // grab() and then set back by whether the row is live. The cast needs m_volume to be a
  // VolumeNumberLabel, though it is declared as a plain QLabel.
  number->setFillsBackground(false);
  drag->setPixmap(m_body->grab());
  number->setFillsBackground(isLive());
  drag->exec(Qt::MoveAction | Qt::CopyAction);
}

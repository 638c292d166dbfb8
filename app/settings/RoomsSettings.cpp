/*
 * Shows the saved presets as editable rows and turns what the user does to a row into a change of
 * the stored list. A row only emits signals or starts a drag; the tab writes the change to the
 * settings, and their presetsChanged signal brings it back through sync(). That refreshes the rows
 * in place while the ids and their order stay the same and builds them anew otherwise. A drag
 * carries the row's offset as text, and the list's event filter turns the drop position into a
 * destination for movedPresets(). Deletes and drops are queued, since both can end in the rows
 * being destroyed.
 */
#include "settings/RoomsSettings.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "settings/SettingsForm.h"
#include "settings/SettingsText.h"
#include "shell/AppSettings.h"
#include "widgets/OutsideText.h"
#include "widgets/Symbol.h"
#include "widgets/SymbolNames.h"
#include "widgets/Typography.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

}  // namespace

// The offset is fixed at construction. It stays right because a change in the ids or their order
// makes RoomsSettings build new rows.
PresetRow::PresetRow(const GroupPreset& preset, int offset, QWidget* parent)
    : QWidget(parent), m_id(preset.id), m_offset(offset) {
  setObjectName(u"presetRow"_s);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 2, 0, 2);
  // The handle the row is dragged by (the whole row outside its controls drags too).
  auto* grip = new QLabel(u"\u2261"_s, this);
  grip->setObjectName(u"presetGrip"_s);
  grip->setToolTip(u"Drag to reorder"_s);
  Typography::apply(grip, TextStyle::title3, Tone::tertiary);
  layout->addWidget(grip);
  m_name = new QLineEdit(this);
  m_name->setObjectName(u"presetNameField"_s);
  m_name->setPlaceholderText(u"Name"_s);
  m_name->setAccessibleName(u"Name"_s);
  layout->addWidget(m_name, 1);
  m_rooms = new QLabel(this);
  m_rooms->setObjectName(u"presetRoomsLabel"_s);
  m_rooms->setTextFormat(Qt::PlainText);
  Typography::apply(m_rooms, TextStyle::body, Tone::secondary);
  layout->addWidget(m_rooms);
  m_delete = new QToolButton(this);
  m_delete->setObjectName(u"presetDeleteButton"_s);
  m_delete->setAutoRaise(true);
  m_delete->setIcon(Symbol::icon(QString(SymbolName::trash), QColor(0xd7, 0x26, 0x1e)));
  layout->addWidget(m_delete);
  setCursor(Qt::OpenHandCursor);
  m_name->setCursor(Qt::IBeamCursor);
  m_delete->setCursor(Qt::ArrowCursor);
  setPreset(preset);
  // textEdited is emitted for the user's typing and not for setText(), so setPreset() cannot set
  // off another rename.
  connect(m_name, &QLineEdit::textEdited, this, &PresetRow::renamed);
  connect(m_delete, &QToolButton::clicked, this, &PresetRow::deleteRequested);
}

void PresetRow::setPreset(const GroupPreset& preset) {
  // setText() moves the cursor to the end, so a name that comes back from the settings just as it
  // was typed must not be set again.
  if (m_name->text() != preset.name) {
    m_name->setText(preset.name);
  }
  m_rooms->setText(roomsText(preset.memberIds.size()));
  m_delete->setAccessibleName(u"Delete "_s + preset.name);
  OutsideText::setToolTip(m_delete, u"Delete "_s + preset.name);
}

QString PresetRow::roomsText(qsizetype count) {
  return u"%1 rooms"_s.arg(count);
}

QString PresetRow::mimeType() {
  return u"application/x-ombrix-preset-offset"_s;
}

void PresetRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_pressed = true;
    m_pressedAt = event->position().toPoint();
  }
  QWidget::mousePressEvent(event);
}

void PresetRow::mouseMoveEvent(QMouseEvent* event) {
  // A press turns into a drag only after the pointer has travelled the platform's drag distance,
  // summed over both axes: 6 across and 5 down count as 11. No release is tracked, so the button
  // state is checked too.
  if (!m_pressed || !(event->buttons() & Qt::LeftButton) ||
      (event->position().toPoint() - m_pressedAt).manhattanLength() <
          QApplication::startDragDistance()) {
    QWidget::mouseMoveEvent(event);
    return;
  }
  // Cleared before exec(), which runs its own event loop until the drag ends; another drag then
  // needs a new press.
  m_pressed = false;
  auto* payload = new QMimeData();
  payload->setData(mimeType(), QByteArray::number(m_offset));
  auto* drag = new QDrag(this);
  drag->setMimeData(payload);
  drag->setPixmap(grab());
  // The pixmap is the whole row, so the press position is also the point of it that stays under
  // the pointer.
  drag->setHotSpot(m_pressedAt);
  drag->exec(Qt::MoveAction);
}

RoomsSettings::RoomsSettings(const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_env(withDefaults(environment)) {
  setObjectName(u"roomsSettings"_s);
  QVBoxLayout* column = settingsform::page(this);
  QGroupBox* section = settingsform::section(column, u"Group presets"_s);
  QVBoxLayout* rows = settingsform::rows(section);
  m_empty = new QLabel(SettingsText::text(SettingsText::Text::noPresets), section);
  m_empty->setObjectName(u"noPresetsLabel"_s);
  m_empty->setTextFormat(Qt::PlainText);
  m_empty->setWordWrap(true);
  Typography::apply(m_empty, TextStyle::body, Tone::secondary);
  rows->addWidget(m_empty);
  m_list = new QWidget(section);
  m_list->setObjectName(u"presetList"_s);
  m_list->setAcceptDrops(true);
  m_list->installEventFilter(this);
  m_listLayout = new QVBoxLayout(m_list);
  m_listLayout->setContentsMargins(0, 0, 0, 0);
  m_listLayout->setSpacing(2);
  rows->addWidget(m_list);
  // Not in the layout: the event filter places it by hand, and rows() does not meet it.
  m_dropMark = new QWidget(m_list);
  m_dropMark->setAutoFillBackground(true);
  m_dropMark->setBackgroundRole(QPalette::Highlight);
  m_dropMark->hide();
  column->addStretch(1);
  connect(&m_env.settings, &AppSettings::presetsChanged, this, &RoomsSettings::sync);
  sync();
}

RoomsSettings::~RoomsSettings() = default;

QList<GroupPreset> RoomsSettings::movedPresets(QList<GroupPreset> presets, QList<int> sources,
                                               int destination) {
  // A set, so an offset given twice moves its preset once.
  std::set<int> moving;
  for (const int source : sources) {
    if (source >= 0 && source < presets.size()) {
      moving.insert(source);
    }
  }
  destination = std::clamp(destination, 0, int(presets.size()));
  QList<GroupPreset> moved;
  QList<GroupPreset> rest;
  int insertAt = 0;
  // insertAt counts the presets that stay and stood before the destination, since offsets shift
  // once the moved ones are taken out. With A B C D, source 0 and destination 3, the rest is B C
  // D, insertAt is 2 and the result is B C A D.
  for (int i = 0; i < presets.size(); ++i) {
    if (moving.count(i) != 0) {
      moved.append(presets.at(i));
    } else {
      if (i < destination) {
        ++insertAt;
      }
      rest.append(presets.at(i));
    }
  }
  for (qsizetype i = 0; i < moved.size(); ++i) {
    rest.insert(insertAt + i, moved.at(i));
  }
  return rest;
}

void RoomsSettings::movePresets(const QList<int>& sources, int destination) {
  m_env.settings.setPresets(movedPresets(m_env.settings.presets(), sources, destination));
}

// Looks the preset up by id, since its offset may have changed; an id no longer in the list
// changes nothing.
void RoomsSettings::renamePreset(const QUuid& id, const QString& name) {
  m_env.settings.modifyPresets([&](QList<GroupPreset>& presets) {
    for (GroupPreset& preset : presets) {
      if (preset.id == id) {
        preset.name = name;
      }
    }
  });
}

void RoomsSettings::deletePreset(const QUuid& id) {
  m_env.settings.modifyPresets([&](QList<GroupPreset>& presets) {
    presets.removeIf([&](const GroupPreset& preset) { return preset.id == id; });
  });
}

// Read from the layout, so the order is the one on screen, and rows taken out by rebuild() are
// gone at once, even before they are deleted.
QList<PresetRow*> RoomsSettings::rows() const {
  QList<PresetRow*> rows;
  for (int i = 0; i < m_listLayout->count(); ++i) {
    if (auto* row = qobject_cast<PresetRow*>(m_listLayout->itemAt(i)->widget())) {
      rows.append(row);
    }
  }
  return rows;
}

void RoomsSettings::sync() {
  const QList<GroupPreset> presets = m_env.settings.presets();
  QList<QUuid> ids;
  for (const GroupPreset& preset : presets) {
    ids.append(preset.id);
  }
  m_empty->setVisible(presets.isEmpty());
  m_list->setVisible(!presets.isEmpty());
  // The order counts in this comparison, so an added, removed or moved preset leads to a rebuild,
  // while a new name or room count does not.
  if (ids != m_shownIds) {
    rebuild();
    return;
  }
  // The same rows in the same order: only their texts change, and a name being typed keeps its
  // field (and the cursor in it).
  const QList<PresetRow*> shown = rows();
  for (qsizetype i = 0; i < shown.size() && i < presets.size(); ++i) {
    shown.at(i)->setPreset(presets.at(i));
  }
}

void RoomsSettings::rebuild() {
  // rows() returns a list of its own, so the layout can be emptied during the loop. Each row is
  // hidden because deleteLater() keeps it alive until control is back in the event loop.
  for (PresetRow* row : rows()) {
    m_listLayout->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  const QList<GroupPreset> presets = m_env.settings.presets();
  m_shownIds.clear();
  for (qsizetype i = 0; i < presets.size(); ++i) {
    const GroupPreset& preset = presets.at(i);
    m_shownIds.append(preset.id);
    auto* row = new PresetRow(preset, int(i), m_list);
    // The handlers keep the id by value: the preset belongs to a local list that ends with this
    // method.
    const QUuid id = preset.id;
    connect(row, &PresetRow::renamed, this,
            [this, id](const QString& name) { renamePreset(id, name); });
    // Deleting rebuilds the rows, the pressed button's among them: after the click has returned.
    connect(row, &PresetRow::deleteRequested, this, [this, id] {
      QMetaObject::invokeMethod(
          this, [this, id] { deletePreset(id); }, Qt::QueuedConnection);
    });
    m_listLayout->addWidget(row);
  }
}

// The last row whose middle lies above y decides: with middles at 12, 38 and 64, y = 40 gives 2
// and y = 5 gives 0. A list without rows gives 0 too.
int RoomsSettings::destinationAt(int y) const {
  int destination = 0;
  for (const PresetRow* row : rows()) {
    if (y > row->geometry().center().y()) {
      destination = row->offset() + 1;
    }
  }
  return destination;
}

bool RoomsSettings::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_list) {
    return QWidget::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (!drag->mimeData()->hasFormat(PresetRow::mimeType())) {
        return false;
      }
      drag->acceptProposedAction();
      const int destination = destinationAt(drag->position().toPoint().y());
      const QList<PresetRow*> shown = rows();
      int y = 0;
      if (!shown.isEmpty()) {
        // The mark sits in the gap above the destination row or, past the last row, at its lower
        // edge. A row with its top at 26 gives y = 25 and a mark over 24 and 25, the 2 pixels of
        // spacing; above the first row it is held at 0.
        y = destination < shown.size() ? shown.at(destination)->geometry().top() - 1
                                       : shown.last()->geometry().bottom() + 1;
      }
      m_dropMark->setGeometry(0, std::max(0, y - 1), m_list->width(), 2);
      m_dropMark->raise();
      m_dropMark->show();
      return true;
    }
    case QEvent::DragLeave:
      m_dropMark->hide();
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      // A drop is not followed by a leave event, so the mark is hidden here as well.
      m_dropMark->hide();
      if (!drop->mimeData()->hasFormat(PresetRow::mimeType())) {
        return false;
      }
      bool ok = false;
      // A number outside the list is let through, as movedPresets() ignores it.
      const int source = drop->mimeData()->data(PresetRow::mimeType()).toInt(&ok);
      if (!ok) {
        return false;
      }
      drop->acceptProposedAction();
      const int destination = destinationAt(drop->position().toPoint().y());
      // The dragged row is still inside its drag; it is replaced once that has returned.
      QMetaObject::invokeMethod(
          this, [this, source, destination] { movePresets({source}, destination); },
          Qt::QueuedConnection);
      return true;
    }
    default:
      return QWidget::eventFilter(watched, event);
  }
}

}  // namespace ombrix

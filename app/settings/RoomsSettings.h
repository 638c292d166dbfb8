#pragma once

// The Rooms tab: the saved room groupings (presets), each renamed as it is typed, deleted with its
// trash button, and put in another place by dragging its row.

#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include "settings/SettingsEnvironment.h"
#include "shell/GroupPreset.h"

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace ombrix {

class PresetRow;

class RoomsSettings final : public QWidget {
  Q_OBJECT

 public:
  explicit RoomsSettings(const SettingsEnvironment& environment, QWidget* parent = nullptr);
  ~RoomsSettings() override;
  Q_DISABLE_COPY(RoomsSettings)

  // The list after moving the presets at `sources` (offsets, in any order) before the preset
  // that stood at `destination` (the end when it is the list's length), in their old relative
  // order. Offsets out of range are ignored.
  static QList<GroupPreset> movedPresets(QList<GroupPreset> presets, QList<int> sources,
                                         int destination);

  void movePresets(const QList<int>& sources, int destination);
  void renamePreset(const QUuid& id, const QString& name);
  void deletePreset(const QUuid& id);

  QList<PresetRow*> rows() const;
  // The offset a drop at `y` (in the list's coordinates) moves a row to.
  int destinationAt(int y) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync();
  void rebuild();

  SettingsEnvironment m_env;
  QLabel* m_empty;
  QWidget* m_list;
  QVBoxLayout* m_listLayout;
  QWidget* m_dropMark;
  QList<QUuid> m_shownIds;
};

// One preset's row: its name field, its number of rooms and its trash button. Dragging the row
// anywhere but in the name field moves it.
class PresetRow final : public QWidget {
  Q_OBJECT

 public:
  PresetRow(const GroupPreset& preset, int offset, QWidget* parent = nullptr);

  QUuid presetId() const { return m_id; }
  int offset() const { return m_offset; }
  void setPreset(const GroupPreset& preset);

  QLineEdit* nameField() const { return m_name; }
  QLabel* roomsLabel() const { return m_rooms; }
  QToolButton* deleteButton() const { return m_delete; }

  static QString roomsText(qsizetype count);
  // The drag's payload type: the row's offset as text.
  static QString mimeType();

 Q_SIGNALS:
  void renamed(const QString& name);
  void deleteRequested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QUuid m_id;
  int m_offset;
  QLineEdit* m_name;
  QLabel* m_rooms;
  QToolButton* m_delete;
  QPoint m_pressedAt;
  bool m_pressed = false;
};

}  // namespace ombrix

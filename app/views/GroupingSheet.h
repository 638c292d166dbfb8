#pragma once

// The sheet that decides which rooms play with the selected group. Ticking rooms changes nothing
// until "Done", which sends the new membership as one command; the volume sliders act at once.
// Saved presets of the household tick their rooms in one click.

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <set>
#include <string>

#include "shell/GroupPreset.h"

class ElidedLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

namespace ombrix {
class AppModel;
class AppSettings;
}  // namespace ombrix

class GroupingSheet final : public QDialog {
  Q_OBJECT

 public:
  // Captures the selected group as the one edited, and its members as the ticked rooms.
  GroupingSheet(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent = nullptr);
  ~GroupingSheet() override;
  Q_DISABLE_COPY(GroupingSheet)

  const std::set<std::string>& selected() const { return m_selected; }
  const std::optional<std::string>& coordinator() const { return m_coordinator; }

  void selectAll();
  void clearSelection();
  // "Done": sends the membership when it changed, and closes.
  void confirm();
  void applyPreset(const ombrix::GroupPreset& preset);
  void deletePreset(const ombrix::GroupPreset& preset);
  // The "Save Preset" prompt; built on first use and kept, with its text, while the sheet is.
  void showSavePreset();
  QDialog* savePresetDialog() const { return m_saveDialog; }
  QString presetName() const;
  void setPresetName(const QString& name);
  void savePreset();

 private:
  struct RoomRow {
    QWidget* row = nullptr;
    QCheckBox* check = nullptr;
    ElidedLabel* caption = nullptr;
    QSlider* slider = nullptr;
  };

  void rebuild();
  void rebuildPresets();
  void rebuildRooms();
  void refreshChecks();
  // Tab goes as the sheet reads: presets, each room's box and slider, then the buttons.
  void orderTabs();
  void focusFirstRoom();

  ombrix::AppModel& m_model;
  ombrix::AppSettings& m_settings;
  std::set<std::string> m_selected;
  std::optional<std::string> m_coordinator;

  QStackedWidget* m_pages;
  QWidget* m_editor;
  QScrollArea* m_presetsArea;
  QWidget* m_presets;
  QHBoxLayout* m_presetsLayout;
  // The presets the buttons were made for, in order.
  QList<ombrix::GroupPreset> m_shownPresets;
  bool m_presetsBuilt = false;
  QWidget* m_rooms;
  QVBoxLayout* m_roomsLayout;
  QHash<QString, RoomRow> m_roomRows;
  QList<QString> m_roomOrder;
  QDialog* m_saveDialog = nullptr;
  QLineEdit* m_nameField = nullptr;
};

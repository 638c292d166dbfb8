#pragma once

// The tray's panel: pick the room to control, see what it plays, use its transport and volume
// controls, set each room's volume, set the sleep timer, open a main window or quit. It acts on
// the model's selected group and follows the model in place while it is open.

#include <vector>

#include <QStringList>
#include <QWidget>

#include "bindings/Records.h"

class ArtworkView;
class ClampedLabel;
class ElidedLabel;
class GroupVolumeControl;
class PlayerVolumeRow;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class SleepTimerButton;
class TransportButtons;

namespace ombrix {

class AppModel;

class MenuBarPanel final : public QWidget {
  Q_OBJECT

 public:
  // The panel's width, its padding and the gap between its items, in points.
  static constexpr int kWidth = 300;
  static constexpr int kPadding = 14;
  static constexpr int kSpacing = 12;

  explicit MenuBarPanel(AppModel& model, QWidget* parent = nullptr);
  ~MenuBarPanel() override;
  Q_DISABLE_COPY(MenuBarPanel)

  // Whether "Room volumes" is expanded; collapsed whenever a panel is made.
  bool showRooms() const { return m_showRooms; }
  void setShowRooms(bool show);

  // Whether the group's controls are shown (a group is selected) rather than the placeholder.
  bool showsGroup() const;
  const Group& group() const { return m_group; }

  QComboBox* roomPicker() const { return m_picker; }
  QWidget* nowPlayingRow() const { return m_nowPlaying; }
  ArtworkView* artwork() const { return m_artwork; }
  ClampedLabel* titleLabel() const { return m_title; }
  ElidedLabel* subtitleLabel() const { return m_subtitle; }
  TransportButtons* transport() const { return m_transport; }
  GroupVolumeControl* volume() const { return m_volume; }
  QToolButton* roomsToggle() const { return m_roomsToggle; }
  QWidget* roomsSection() const { return m_roomsSection; }
  QList<PlayerVolumeRow*> roomRows() const;
  QLabel* placeholder() const { return m_placeholder; }
  QWidget* divider() const { return m_divider; }
  SleepTimerButton* sleepButton() const { return m_sleep; }
  QPushButton* openButton() const { return m_open; }
  QPushButton* quitButton() const { return m_quit; }

 Q_SIGNALS:
  // "Open Ombrix" or "Quit" was chosen; the host closes the panel.
  void dismissRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync();
  void syncPicker();
  void syncRooms();

  AppModel& m_model;
  Group m_group;
  bool m_showRooms = false;
  QWidget* m_groupSection;
  QComboBox* m_picker;
  QStringList m_pickerIds;
  QStringList m_pickerNames;
  QWidget* m_nowPlaying;
  ArtworkView* m_artwork;
  ClampedLabel* m_title;
  ElidedLabel* m_subtitle;
  TransportButtons* m_transport;
  GroupVolumeControl* m_volume;
  QWidget* m_roomsSection;
  QToolButton* m_roomsToggle;
  QWidget* m_roomsBox;
  QVBoxLayout* m_roomsLayout;
  std::vector<PlayerVolumeRow*> m_rows;
  QLabel* m_placeholder;
  QWidget* m_divider;
  SleepTimerButton* m_sleep;
  QPushButton* m_open;
  QPushButton* m_quit;
};

}  // namespace ombrix

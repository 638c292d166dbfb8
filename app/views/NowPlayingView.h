#pragma once

// The detail screen of the now-playing route: large album art, the track's texts, the kind of
// source, the scrubber, the play-mode, transport and volume row, the rooms' volumes (collapsed at
// first) and the queue's next items. It follows the model's selected group itself; its window
// title is the group's name.

#include <string>
#include <vector>

#include <QScrollArea>

#include "bindings/Records.h"

class ArtworkView;
class ClampedLabel;
class GroupVolumeControl;
class PlayModeButtons;
class PlayerVolumeRow;
class QToolButton;
class QVBoxLayout;
class Scrubber;
class SourceCapsule;
class TransportButtons;

namespace ombrix {
class AppModel;
class AppSettings;
}  // namespace ombrix

class NowPlayingView final : public QScrollArea {
  Q_OBJECT

 public:
  NowPlayingView(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent = nullptr);
  ~NowPlayingView() override;
  Q_DISABLE_COPY(NowPlayingView)

  // The artwork's side for an available height: 0.38 of it, 120 to 300 points.
  static double artworkSide(double availableHeight);

  const ombrix::Group& group() const { return m_group; }
  QString navigationTitle() const { return windowTitle(); }
  bool showRoomVolumes() const { return m_showRoomVolumes; }
  void setShowRoomVolumes(bool show);
  // Puts `view` (the queue's next tracks, made by the content library) where the stand-in was;
  // the view takes it over.
  void setUpNextView(QWidget* view);
  QWidget* upNextView() const { return m_upNext; }
  // The room rows in the order shown.
  QList<PlayerVolumeRow*> roomRows() const;
  ArtworkView* artwork() const { return m_artwork; }
  // As wide as the controls need: the column around it never cuts them off.
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void navigationTitleChanged(const QString& title);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void sync();
  // The rooms' rows; only when their players changed, or the group did.
  void syncRooms(bool groupChanged);

  ombrix::AppModel& m_model;
  ombrix::AppSettings& m_settings;
  ombrix::Group m_group;
  bool m_synced = false;
  std::vector<ombrix::Player> m_shownPlayers;
  bool m_showRoomVolumes = false;
  ArtworkView* m_artwork;
  ClampedLabel* m_title;
  ClampedLabel* m_artist;
  ClampedLabel* m_album;
  ClampedLabel* m_station;
  SourceCapsule* m_source;
  Scrubber* m_scrubber;
  PlayModeButtons* m_playModes;
  TransportButtons* m_transport;
  GroupVolumeControl* m_volume;
  QToolButton* m_roomsToggle;
  QWidget* m_roomsBox;
  QVBoxLayout* m_roomsLayout;
  std::vector<PlayerVolumeRow*> m_rows;
  QWidget* m_upNext;
};

#pragma once

// The strip along the bottom of the detail column that controls the selected group whatever the
// column shows: what plays, transport, position, play modes, group volume, the queue and rooms
// buttons and the sleep timer. It follows the model's selected group itself. As the width on
// offer shrinks it drops the play-mode buttons first and the scrubber next.

#include <QWidget>

#include "bindings/Records.h"

class ArtworkView;
class ElidedLabel;
class GroupVolumeControl;
class PlayModeButtons;
class QHBoxLayout;
class QToolButton;
class Scrubber;
class SleepTimerButton;
class TransportButtons;

namespace ombrix {
class AppModel;
class AppSettings;
}  // namespace ombrix

class PlayerBar final : public QWidget {
  Q_OBJECT

 public:
  // The three rows the bar chooses from, widest first.
  enum class Layout { full, withoutPlayModes, withoutScrubber };
  Q_ENUM(Layout)

  PlayerBar(ombrix::AppModel& model, ombrix::AppSettings& settings, QWidget* parent = nullptr);
  ~PlayerBar() override;
  Q_DISABLE_COPY(PlayerBar)

  Layout layoutShown() const { return m_layout; }
  const ombrix::Group& group() const { return m_group; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // A control that changes its size (the sleep timer's countdown appearing) makes the bar choose
  // its row again, as a new width does.
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync();
  // Shows the widest row that fits; true when that is another row than before.
  bool chooseLayout();
  // The ideal width of `layout`'s row with the bar's padding.
  int idealWidth(Layout layout) const;

  ombrix::AppModel& m_model;
  ombrix::Group m_group;
  bool m_synced = false;
  bool m_showQueue = false;
  Layout m_layout = Layout::full;
  QHBoxLayout* m_row;
  QWidget* m_summary;
  ArtworkView* m_artwork;
  ElidedLabel* m_title;
  ElidedLabel* m_subtitle;
  TransportButtons* m_transport;
  Scrubber* m_scrubber;
  PlayModeButtons* m_playModes;
  GroupVolumeControl* m_volume;
  QToolButton* m_queue;
  QToolButton* m_rooms;
  SleepTimerButton* m_sleep;
};

#pragma once

// The small controls every playback surface reuses: the position scrubber, the transport
// buttons, the play-mode buttons, the group's volume and one room's volume row. Each renders the
// group or player its host hands it (setGroup / setPlayer, called again with every newer record)
// and calls the model for every action. Transport, seek and play-mode actions act on the model's
// selected group; the volume controls act on the group or player they were given.
//
// A value from the model is never pushed into a slider the user holds.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "bindings/Records.h"
#include "model/Scheduler.h"

class ElidedLabel;
class PeriodicTicker;
class QLabel;
class QBoxLayout;
class QProgressBar;
class QSlider;
class QToolButton;

namespace ombrix {
class AppModel;
}
namespace AccessibleWidgets {
enum class Tell;
}

// Pixels for a length the controls' design gives in points next to a 13-point body; follows the
// application font's size.
int pointsToPixels(double points);

// Accessible texts are set only when they differ: each set is an event for assistive tools, and
// the controls are brought up to date on every change of the households.
void setAccessibleNameIfChanged(QWidget* widget, const QString& name);
void setAccessibleDescriptionIfChanged(QWidget* widget, const QString& description);

// A volume slider's value reads "N percent" to assistive tools (its value text and description).
void readVolumeAsPercent(QSlider* slider);

// Inside a scrolling list (any scroll area among its ancestors) the wheel over `slider` scrolls
// the list; the slider takes the wheel only while it has the keyboard focus. A list scrolled
// with the pointer resting on a volume slider must not turn the volume.
void scrollListsOverSlider(QSlider* slider);

// The playback position as a slider between the elapsed and the remaining time; seeks when the
// user lets go. Redraws every half second while on screen. Assistive tools read the position as it
// was last told ("1:10 of 4:05"): told at once of the positions the user moves to, and of the
// playing position each time it enters another kSpokenStep, not at every second; a screen reader,
// which keeps what it read until told, is never further behind than that.
//
// One seek per gesture: a drag or a press on the groove (which jumps to where it points and
// drags from there) seeks when the button is let go; arrow keys and wheel notches step by
// kStep and a run of them seeks once, kSettle after the last.
class Scrubber final : public QWidget {
  Q_OBJECT

 public:
  Scrubber(ombrix::AppModel& model, bool compact, QWidget* parent = nullptr);
  ~Scrubber() override;
  Q_DISABLE_COPY(Scrubber)

  static constexpr std::chrono::milliseconds kStep{5000};
  static constexpr std::chrono::milliseconds kPageStep{30000};
  static constexpr std::chrono::milliseconds kSettle{500};
  // The step of the playing position assistive tools are told of: a reader that has the focus
  // on the slider hears the position at most every ten seconds, close enough to the truth to seek
  // from by kStep.
  static constexpr std::chrono::milliseconds kSpokenStep{10000};

  void setGroup(const ombrix::Group& group);
  // Recomputes the live position at the model's clock and redraws.
  void refresh();
  // A position in milliseconds while the user drags; none otherwise.
  std::optional<double> dragValue() const { return m_dragValue; }
  // Whether the group can be sought: a queue or other source with an item of known length.
  static bool isSeekable(const ombrix::Group& group);

  QLabel* elapsedLabel() const { return m_elapsed; }
  QLabel* remainingLabel() const { return m_remaining; }
  QSlider* slider() const { return m_slider; }

 private:
  // As refresh; `tell` says whether assistive tools hear of a new position at once.
  void redraw(AccessibleWidgets::Tell tell);
  void sliderMoved(int value);
  void editingEnded();
  // Moves the shown position by `steps` of kStep (or to `to`) and seeks once the run settles.
  void step(double deltaMs);
  void stepTo(double positionMs);

  ombrix::AppModel& m_model;
  ombrix::Group m_group;
  std::optional<double> m_dragValue;
  // The position and length assistive tools were last told of.
  std::optional<double> m_spokenPosition;
  double m_spokenDuration = 0;
  ombrix::TimerHandle m_settle;
  QLabel* m_elapsed;
  QSlider* m_slider;
  QLabel* m_remaining;
  PeriodicTicker* m_ticker;
};

// Previous, Play/Pause and Next.
class TransportButtons final : public QWidget {
  Q_OBJECT

 public:
  TransportButtons(ombrix::AppModel& model, bool large, QWidget* parent = nullptr);
  ~TransportButtons() override;
  Q_DISABLE_COPY(TransportButtons)

  void setGroup(const ombrix::Group& group);

  QToolButton* previousButton() const { return m_previous; }
  QToolButton* playPauseButton() const { return m_playPause; }
  QToolButton* nextButton() const { return m_next; }
  // The symbol Play/Pause shows now ("play.fill" or "pause.fill").
  QString playPauseSymbol() const { return m_playPauseSymbol; }

 private:
  ombrix::AppModel& m_model;
  bool m_large;
  QToolButton* m_previous;
  QToolButton* m_playPause;
  QToolButton* m_next;
  QString m_playPauseSymbol;
};

// Shuffle, Repeat and, optionally, Crossfade.
class PlayModeButtons final : public QWidget {
  Q_OBJECT

 public:
  PlayModeButtons(ombrix::AppModel& model, bool showCrossfade, QWidget* parent = nullptr);
  ~PlayModeButtons() override;
  Q_DISABLE_COPY(PlayModeButtons)

  void setGroup(const ombrix::Group& group);

  QToolButton* shuffleButton() const { return m_shuffle; }
  QToolButton* repeatButton() const { return m_repeat; }
  // Null when the row has no crossfade toggle.
  QToolButton* crossfadeButton() const { return m_crossfade; }

 private:
  ombrix::AppModel& m_model;
  QToolButton* m_shuffle;
  QToolButton* m_repeat;
  QToolButton* m_crossfade = nullptr;
};

// The group's mute button and volume slider. `width`: the slider's fixed width in points; none
// leaves it flexible.
class GroupVolumeControl final : public QWidget {
  Q_OBJECT

 public:
  GroupVolumeControl(ombrix::AppModel& model, std::optional<int> width, QWidget* parent = nullptr);
  ~GroupVolumeControl() override;
  Q_DISABLE_COPY(GroupVolumeControl)

  void setGroup(const ombrix::Group& group);
  // Where the parents paint a flat colour behind the slider: that colour. The slider then fills
  // its own background and a change of volume repaints the slider only, not its parents.
  void setSliderBackdrop(std::function<QColor()> backdrop);

  QToolButton* muteButton() const { return m_mute; }
  QSlider* slider() const { return m_slider; }

 private:
  ombrix::AppModel& m_model;
  std::string m_coordinatorId;
  // The mute state the button shows; none before the first group.
  std::optional<bool> m_shownMuted;
  QToolButton* m_mute;
  QSlider* m_slider;
};

// One room of a group: its name, a progress mark while its regrouping is awaited, its mute
// button, its volume slider and, in a group of several rooms, a button that takes it out. The row
// is a drag source carrying the player's id as plain text.
class PlayerVolumeRow final : public QWidget {
  Q_OBJECT

 public:
  PlayerVolumeRow(ombrix::AppModel& model, bool compact, QWidget* parent = nullptr);
  ~PlayerVolumeRow() override;
  Q_DISABLE_COPY(PlayerVolumeRow)

  // The player and the group in whose list the row stands.
  void setPlayer(const ombrix::Player& player, const ombrix::Group& group);
  const std::string& playerId() const { return m_player.id; }
  // As GroupVolumeControl::setSliderBackdrop.
  void setSliderBackdrop(std::function<QColor()> backdrop);

  ElidedLabel* nameLabel() const { return m_name; }
  QProgressBar* pendingIndicator() const { return m_pending; }
  QToolButton* muteButton() const { return m_mute; }
  QSlider* slider() const { return m_slider; }
  QToolButton* removeButton() const { return m_remove; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void refreshPending();

  ombrix::AppModel& m_model;
  bool m_compact;
  ombrix::Player m_player;
  // Whether setPlayer ran: until then m_player is no player's.
  bool m_shown = false;
  ElidedLabel* m_name;
  QProgressBar* m_pending;
  QToolButton* m_mute;
  QSlider* m_slider;
  QToolButton* m_remove;
  QPoint m_pressAt;
};

// Shows one row per player of `players`, in that order, at the top of `layout` (whose widget is
// the rows' parent). `rows` holds the rows shown, in order: the row of a player already shown is
// kept and updated, so a slider being dragged stays in the user's hand; rows of players that
// left are deleted. New rows get `backdrop` as their sliders' backdrop when one is given.
void syncPlayerVolumeRows(ombrix::AppModel& model, bool compact,
                          const std::vector<ombrix::Player>& players, const ombrix::Group& group,
                          QBoxLayout* layout, std::vector<PlayerVolumeRow*>& rows,
                          const std::function<QColor()>& backdrop = {});

#pragma once

// A group's sleep timer and its line-in and TV inputs: the compact timer button with its live
// countdown, the entries of a sleep-timer menu, the prompt for a custom number of minutes and the
// inputs menu. Every action goes through the model and names the group the view was built for.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <QString>
#include <QToolButton>

#include "bindings/Records.h"

class PeriodicTicker;
class QMenu;

namespace ombrix {
class AppModel;
}

namespace SleepTimerItems {

inline constexpr std::array<uint32_t, 5> kPresetMinutes{15, 30, 45, 60, 90};

// Adds the entries of a sleep-timer menu for `group` to `menu`: "Off" and a divider while a
// timer runs, the presets, then "Custom…" (the prompt opens over the window `menu` was opened
// from: that of its first parent that is not a menu).
void fill(QMenu* menu, ombrix::AppModel& model, const ombrix::Group& group);

}  // namespace SleepTimerItems

namespace InputsMenu {

// Adds the group's line-in and TV entries to `menu` (its title is the host's: "Inputs"); a
// single inactive entry when there are none.
void fill(QMenu* menu, ombrix::AppModel& model, const ombrix::Group& group);

}  // namespace InputsMenu

// The minutes typed into the custom sleep-timer prompt: spaces and tabs around them ignored,
// digits with at most one leading "+", 1 to 1439. None for anything else.
std::optional<uint32_t> parseSleepMinutes(const QString& text);

// Asks for a number of minutes in a dialog modal to the whole application and sets the timer of
// the group led by `coordinatorId` when the answer is one; anything else changes nothing.
void promptCustomSleepTimer(ombrix::AppModel& model, const std::string& coordinatorId,
                            QWidget* parent = nullptr);

// A moon symbol with the live countdown of the group's sleep timer; opens the sleep-timer menu.
// Assistive tools read the time left in whole minutes as the button's state ("15 minutes left"),
// and are told of it as it changes: once a minute, not at every second of the countdown, and a
// screen reader, which keeps what it read until told, never holds a time that has gone by.
class SleepTimerButton final : public QToolButton {
  Q_OBJECT

 public:
  SleepTimerButton(ombrix::AppModel& model, QWidget* parent = nullptr);
  ~SleepTimerButton() override;
  Q_DISABLE_COPY(SleepTimerButton)

  void setGroup(const ombrix::Group& group);
  // Recomputes the countdown at the model's clock.
  void refresh();
  // The countdown shown beside the moon; empty without a timer.
  QString countdown() const { return m_countdown; }
  // The menu as it opens now (owned by the caller).
  QMenu* createMenu(QWidget* parent);

  // While it counts down, as wide as its widest countdown of the same form ("00:00" or
  // "00:00:00"): the button keeps its width from one second to the next, and nothing beside it
  // moves.
  QSize sizeHint() const override;

 protected:
  // The countdown is drawn as the button's text without being its text: a new text would tell
  // assistive tools of a new name every second.
  void initStyleOption(QStyleOptionToolButton* option) const override;

 private:
  void openMenu();

  ombrix::AppModel& m_model;
  ombrix::Group m_group;
  PeriodicTicker* m_ticker;
  std::optional<bool> m_shownRunning;
  QString m_countdown;
};

#pragma once

// The sheet in which an alarm is made or changed: a working copy of the alarm, one row per field,
// the household's favourites and saved playlists as music, and Save, which sends the alarm to the
// speakers and waits for the list to reload before it closes. Nothing is sent before Save; Cancel
// (or Escape) drops the copy.
//
// The time is edited as a time of day, never as a date: an alarm at 02:30 stays 02:30 on a day
// whose clocks skip that hour.

#include <QDialog>
#include <QFuture>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bindings/Records.h"
#include "content/AlarmLogic.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimeEdit;
class QWidget;

namespace ombrix {
class AppModel;
template <class T>
class PagedList;
}  // namespace ombrix

class AlarmEditor final : public QDialog {
  Q_OBJECT

 public:
  // `onSaved` runs after a successful save; the sheet closes when its future finishes.
  AlarmEditor(ombrix::AppModel& model, const ombrix::Alarm& alarm, std::string householdId,
              std::function<QFuture<void>()> onSaved, QWidget* parent = nullptr);
  ~AlarmEditor() override;
  Q_DISABLE_COPY(AlarmEditor)

  // The working copy as the form has it (time and repetition are written into it on Save).
  const ombrix::Alarm& alarm() const { return m_alarm; }
  alarms::Repeat repeatKind() const { return m_repeat; }
  const std::set<ombrix::Weekday>& days() const { return m_days; }
  const std::vector<ombrix::BrowseItem>& programs() const { return m_programs; }
  bool isSaving() const { return m_saving; }
  // Whether the favourites and playlists have been read.
  bool programsLoaded() const { return m_programsLoaded; }

  // Form rows, for the tests.
  QTimeEdit* timeEdit() const { return m_time; }
  QComboBox* roomBox() const { return m_room; }
  QComboBox* repeatBox() const { return m_repeatBox; }
  QAbstractButton* dayButton(ombrix::Weekday day) const;
  QComboBox* musicBox() const { return m_music; }
  QSlider* volumeSlider() const { return m_volume; }
  QComboBox* durationBox() const { return m_duration; }
  QCheckBox* shuffleBox() const { return m_shuffle; }
  QCheckBox* linkedBox() const { return m_linked; }
  QCheckBox* enabledBox() const { return m_enabled; }
  QPushButton* saveButton() const { return m_save; }
  QPushButton* cancelButton() const { return m_cancel; }

  // The music choice: "" is the chime; another value picks the program with that uri (or id).
  void chooseMusic(const QString& value);
  // The "Music" picker's current value.
  QString musicValue() const;
  // The slider's value as the alarm's volume.
  void setVolume(double value);
  void save();

 private:
  void loadPrograms();
  void fillRooms();
  void fillMusic();
  void fillDurations();
  void updateSave();
  void updateDays();

  ombrix::AppModel& m_model;
  ombrix::Alarm m_alarm;
  std::string m_householdId;
  std::function<QFuture<void>()> m_onSaved;
  alarms::Repeat m_repeat = alarms::Repeat::daily;
  std::set<ombrix::Weekday> m_days;
  std::vector<ombrix::BrowseItem> m_programs;
  bool m_programsLoaded = false;
  bool m_saving = false;
  bool m_filling = false;

  std::unique_ptr<ombrix::PagedList<ombrix::BrowseItem>> m_favourites;
  std::unique_ptr<ombrix::PagedList<ombrix::BrowseItem>> m_playlists;

  QLabel* m_title;
  QTimeEdit* m_time;
  QComboBox* m_room;
  QComboBox* m_repeatBox;
  QWidget* m_dayRow;
  std::vector<QAbstractButton*> m_dayButtons;
  QComboBox* m_music;
  QSlider* m_volume;
  QLabel* m_volumeValue;
  QComboBox* m_duration;
  QCheckBox* m_shuffle;
  QCheckBox* m_linked;
  QCheckBox* m_enabled;
  QPushButton* m_cancel;
  QPushButton* m_save;
};

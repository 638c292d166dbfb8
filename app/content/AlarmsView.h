#pragma once

// The alarms screen: the current household's speaker alarms by room, each with a switch, the
// editor sheet for a new or an existing alarm, deletion after a confirmation, and a notice when
// the speakers' clock keeps another UTC offset than this computer.
//
// The list loads when the screen is shown and again whenever the current household or its alarm
// revision changes; loads are not fenced against each other (the last to answer writes last). A
// switch is optimistic and springs back, by alarm id, when the speakers refuse it.
//
// The list's keys act on its current row, the one that shows the focus: Return edits it, Delete
// asks to delete it, the Menu key (or Shift+F10) opens its menu. Space is left to the main
// window, where it plays and pauses in every list.

#include <QFuture>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "bindings/Records.h"
#include "content/AlarmList.h"
#include "content/AlarmLogic.h"

class AlarmEditor;
class AlarmRow;
class ContentMessage;
class ContentReload;
class QLabel;
class QListWidgetItem;
class QMenu;
class QMessageBox;
class QStackedWidget;
class QToolButton;

namespace ombrix {
class AppModel;
}

class AlarmsView final : public QWidget {
  Q_OBJECT

 public:
  explicit AlarmsView(ombrix::AppModel& model, QWidget* parent = nullptr);
  ~AlarmsView() override;
  Q_DISABLE_COPY(AlarmsView)

  // ---- state
  const std::optional<std::vector<ombrix::Alarm>>& alarms() const { return m_alarms; }
  const std::optional<QString>& error() const { return m_error; }
  const std::optional<ombrix::Alarm>& editing() const { return m_editing; }
  const std::optional<ombrix::Alarm>& confirmDelete() const { return m_confirmDelete; }
  const std::optional<ombrix::SpeakerClock>& clock() const { return m_clock; }
  const std::optional<std::string>& selected() const { return m_selected; }

  // ---- operations
  // Alarms, then the speaker clock, of the current household; never fails (failures land in the
  // state). Nothing without a current household.
  QFuture<void> load();
  // Opens the editor on a new alarm in the selected group's room, else the first visible room.
  void newAlarm();
  // Switches `alarm` (as the row or menu holds it) on or off at once and tells the speakers; a
  // refusal shows a toast and puts the alarm back where it is now.
  QFuture<void> setEnabled(const ombrix::Alarm& alarm, bool on);
  // Deletes the alarm awaiting confirmation, then reloads; the dialog closes at once.
  void deleteConfirmed();
  std::optional<QString> clockSkewNotice() const;
  std::vector<alarms::Section> groupedAlarms() const;

  // Opens (an alarm) or closes (none) the editor sheet; the same for the delete confirmation.
  void setEditing(const std::optional<ombrix::Alarm>& alarm);
  void setConfirmDelete(const std::optional<ombrix::Alarm>& alarm);
  // The context menu for the rows `ids`; empty when none of them is listed.
  QMenu* contextMenu(const std::vector<std::string>& ids, QWidget* parent);
  // The list's Delete command: asks about the selected alarm.
  void deleteSelected();
  // The primary action (double-click) on the rows `ids`.
  void openFirst(const std::vector<std::string>& ids);
  // The context menu of the current row, opened at it (the Menu key).
  void showMenuOfCurrentRow();

  // ---- parts, for the tests
  AlarmList* list() const { return m_list; }
  QLabel* notice() const { return m_notice; }
  ContentMessage* message() const { return m_message; }
  QToolButton* newAlarmButton() const { return m_newButton; }
  AlarmEditor* editor() const { return m_editor; }
  QMessageBox* deleteDialog() const { return m_deleteDialog; }

 Q_SIGNALS:
  // After every change of what the screen shows (a load, a switch, a rebuild of the list).
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The context menu of alarm `id`, at `globalAt` (nothing when it would be empty).
  void showMenu(const std::string& id, const QPoint& globalAt);
  std::string reloadKey() const;
  void keyMaybeChanged();
  // Shows the state, on the next turn of the event loop (a row may be the one whose switch asked
  // for it).
  void scheduleRefresh();
  void refresh();
  // Brings the list's items to the sections and alarms of the state: rows that stay where they
  // are are kept and shown their alarm; only new or moved ones are made.
  void syncRows();
  QListWidgetItem* addEntry(int at, const QString& key, const QString& room,
                            const ombrix::Alarm* alarm);
  void removeEntry(int at);
  // The current item's alarm id, when it is an alarm's.
  std::optional<std::string> currentId() const;
  // Tells each row whether the list's selection is behind it.
  void markSelectedRows();
  const ombrix::Alarm* findAlarm(const std::string& id) const;
  std::optional<ombrix::Alarm> firstOf(const std::vector<std::string>& ids) const;

  ombrix::AppModel& m_model;
  std::optional<std::vector<ombrix::Alarm>> m_alarms;
  std::optional<QString> m_error;
  std::optional<ombrix::Alarm> m_editing;
  std::optional<ombrix::Alarm> m_confirmDelete;
  std::optional<ombrix::SpeakerClock> m_clock;
  std::optional<std::string> m_selected;
  bool m_refreshPending = false;

  QLabel* m_notice;
  QToolButton* m_newButton;
  QStackedWidget* m_stack;
  ContentMessage* m_message;
  AlarmList* m_list;
  AlarmEditor* m_editor = nullptr;
  QMessageBox* m_deleteDialog = nullptr;
  ContentReload* m_reload;
};

#pragma once

// One alarm in the alarm list: its time (dimmed while off), the repetition and music, an "Edit…"
// button and the on/off switch. Flipping the switch asks `onToggle` and changes nothing here; the
// list then shows the alarm it holds with setAlarm, in place, so a focused switch keeps the focus.

#include <QString>
#include <QWidget>

#include <functional>

#include "bindings/Records.h"

class QLabel;
class QPushButton;
class ElidedLabel;
class ToggleSwitch;

class AlarmRow final : public QWidget {
  Q_OBJECT

 public:
  // `onEdit` and `onToggle` get the alarm as the row shows it when they are asked.
  AlarmRow(const ombrix::Alarm& alarm, const QString& room,
           std::function<void(const ombrix::Alarm&)> onEdit,
           std::function<void(const ombrix::Alarm&, bool on)> onToggle, QWidget* parent = nullptr);
  ~AlarmRow() override;
  Q_DISABLE_COPY(AlarmRow)

  const ombrix::Alarm& alarm() const { return m_alarm; }
  const QString& room() const { return m_room; }
  // Shows `alarm`, in the section of `room`; only what changed is written.
  void setAlarm(const ombrix::Alarm& alarm, const QString& room);
  // What flipping the switch does: asks for the alarm in the other state.
  void toggleAlarm();
  void edit();

  QString timeText() const;
  QString detailText() const;
  ToggleSwitch* toggle() const { return m_toggle; }
  QPushButton* editButton() const { return m_edit; }

  // The row's texts and switch drawn for the list's selection behind them.
  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }

 Q_SIGNALS:
  // The mouse went down on the Edit button or the switch.
  void partPressed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void display(const ombrix::Alarm& alarm, const QString& room, bool first);

  ombrix::Alarm m_alarm;
  QString m_room;
  std::function<void(const ombrix::Alarm&)> m_onEdit;
  std::function<void(const ombrix::Alarm&, bool)> m_onToggle;
  QLabel* m_time;
  ElidedLabel* m_detail;
  QPushButton* m_edit;
  ToggleSwitch* m_toggle;
  bool m_selected = false;
};

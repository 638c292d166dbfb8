#pragma once

// One alarm in the alarm list: its time (dimmed while off), the repetition and music, an "Edit…"
// button and the on/off switch. Flipping the switch asks `onToggle` and changes nothing here; the
// list rebuilds the row from the alarm it then holds.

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
  AlarmRow(const ombrix::Alarm& alarm, const QString& room, std::function<void()> onEdit,
           std::function<void(bool)> onToggle, QWidget* parent = nullptr);
  ~AlarmRow() override;
  Q_DISABLE_COPY(AlarmRow)

  const ombrix::Alarm& alarm() const { return m_alarm; }
  QString timeText() const;
  QString detailText() const;
  ToggleSwitch* toggle() const { return m_toggle; }
  QPushButton* editButton() const { return m_edit; }

  // The row's texts and switch drawn for the list's selection behind them.
  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }

 private:
  ombrix::Alarm m_alarm;
  QLabel* m_time;
  ElidedLabel* m_detail;
  QPushButton* m_edit;
  ToggleSwitch* m_toggle;
  bool m_selected = false;
};

#include "content/AlarmRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "content/AlarmLogic.h"
#include "content/ToggleSwitch.h"
#include "model/AlarmText.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

AlarmRow::AlarmRow(const ombrix::Alarm& alarm, const QString& room, std::function<void()> onEdit,
                   std::function<void(bool)> onToggle, QWidget* parent)
    : QWidget(parent),
      m_alarm(alarm),
      m_time(new QLabel(ombrix::timeText(alarm), this)),
      m_detail(new ElidedLabel(alarms::rowDetail(alarm), this)),
      m_edit(new QPushButton(u"Edit\u2026"_s, this)),
      m_toggle(new ToggleSwitch(this)) {
  setObjectName(u"alarmRowWidget"_s);
  setAccessibleName(alarms::spokenLabel(alarm, room));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 4, 12, 4);
  layout->setSpacing(12);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  m_time->setObjectName(u"timeLabel"_s);
  m_time->setTextFormat(Qt::PlainText);
  Typography::apply(m_time, TextStyle::title2, alarm.enabled ? Tone::primary : Tone::secondary);
  m_detail->setObjectName(u"detailLabel"_s);
  Typography::apply(m_detail, TextStyle::callout, Tone::secondary);
  texts->addWidget(m_time);
  texts->addWidget(m_detail);
  layout->addLayout(texts, 1);

  m_edit->setObjectName(u"editButton"_s);
  m_edit->setToolTip(u"Edit this alarm (or double-click it)"_s);
  m_edit->setAccessibleName(u"Edit\u2026"_s);
  connect(m_edit, &QPushButton::clicked, this, [onEdit = std::move(onEdit)] { onEdit(); });
  layout->addWidget(m_edit);

  m_toggle->setObjectName(u"enabledToggleSwitch"_s);
  m_toggle->setChecked(alarm.enabled);
  m_toggle->setAccessibleName(alarm.enabled ? u"Alarm on"_s : u"Alarm off"_s);
  // The row shows the alarm it was built with; the list decides what the switch means.
  connect(m_toggle, &ToggleSwitch::clicked, this,
          [this, enabled = alarm.enabled, onToggle = std::move(onToggle)] {
            m_toggle->setChecked(enabled);
            onToggle(!enabled);
          });
  layout->addWidget(m_toggle);
}

AlarmRow::~AlarmRow() = default;

void AlarmRow::setSelected(bool selected) {
  if (selected == m_selected) {
    return;
  }
  m_selected = selected;
  // The tones (primary, dimmed) are colours for the window's background; on the selection both
  // lines take its text colour.
  const QPalette::ColorRole role = selected ? QPalette::HighlightedText : QPalette::WindowText;
  m_time->setForegroundRole(role);
  m_detail->setForegroundRole(role);
  m_toggle->setOnSelection(selected);
}

QString AlarmRow::timeText() const {
  return m_time->text();
}

QString AlarmRow::detailText() const {
  return m_detail->text();
}

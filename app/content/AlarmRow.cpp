#include "content/AlarmRow.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "content/AlarmLogic.h"
#include "content/ToggleSwitch.h"
#include "model/AlarmText.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FocusRing.h"
#include "widgets/Typography.h"

using namespace Qt::StringLiterals;

namespace {

// What the keys do on a row. Space is not among them: in a list it plays and pauses, as
// everywhere in the main window.
QString keysText(bool enabled) {
  return enabled ? u"Return edits it; its menu (the Menu key) turns it off or deletes it"_s
                 : u"Return edits it; its menu (the Menu key) turns it on or deletes it"_s;
}

}  // namespace

AlarmRow::AlarmRow(const ombrix::Alarm& alarm, const QString& room,
                   std::function<void(const ombrix::Alarm&)> onEdit,
                   std::function<void(const ombrix::Alarm&, bool)> onToggle, QWidget* parent)
    : QWidget(parent),
      m_alarm(alarm),
      m_room(room),
      m_onEdit(std::move(onEdit)),
      m_onToggle(std::move(onToggle)),
      m_time(new QLabel(this)),
      m_detail(new ElidedLabel(this)),
      m_edit(new QPushButton(u"Edit\u2026"_s, this)),
      m_toggle(new ToggleSwitch(this)) {
  setObjectName(u"alarmRowWidget"_s);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 4, 12, 4);
  layout->setSpacing(12);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  m_time->setObjectName(u"timeLabel"_s);
  m_time->setTextFormat(Qt::PlainText);
  m_detail->setObjectName(u"detailLabel"_s);
  Typography::apply(m_detail, TextStyle::callout, Tone::secondary);
  texts->addWidget(m_time);
  texts->addWidget(m_detail);
  layout->addLayout(texts, 1);

  m_edit->setObjectName(u"editButton"_s);
  m_edit->setToolTip(u"Edit this alarm (or double-click it)"_s);
  m_edit->setAccessibleName(u"Edit\u2026"_s);
  connect(m_edit, &QPushButton::clicked, this, &AlarmRow::edit);
  m_edit->installEventFilter(this);
  layout->addWidget(m_edit);

  m_toggle->setObjectName(u"enabledToggleSwitch"_s);
  // The switch shows the alarm the row holds; the list decides what flipping it means.
  connect(m_toggle, &ToggleSwitch::clicked, this, &AlarmRow::toggleAlarm);
  m_toggle->installEventFilter(this);
  layout->addWidget(m_toggle);
  display(alarm, room, true);
}

AlarmRow::~AlarmRow() = default;

void AlarmRow::setAlarm(const ombrix::Alarm& alarm, const QString& room) {
  if (alarm == m_alarm && room == m_room) {
    return;
  }
  display(alarm, room, false);
}

void AlarmRow::display(const ombrix::Alarm& alarm, const QString& room, bool first) {
  const bool enabledChanged = first || alarm.enabled != m_alarm.enabled;
  m_alarm = alarm;
  m_room = room;
  // Both labels let an unchanged text be.
  m_time->setText(ombrix::timeText(alarm));
  if (enabledChanged) {
    Typography::apply(m_time, TextStyle::title2, alarm.enabled ? Tone::primary : Tone::secondary);
  }
  m_detail->setText(alarms::rowDetail(alarm));
  const QString spoken = alarms::spokenLabel(alarm, room);
  if (accessibleName() != spoken) {
    setAccessibleName(spoken);
  }
  if (!enabledChanged) {
    return;
  }
  setAccessibleDescription(keysText(alarm.enabled));
  m_toggle->setChecked(alarm.enabled);
  m_toggle->setAccessibleName(alarm.enabled ? u"Alarm on"_s : u"Alarm off"_s);
  if (!first && QAccessible::isActive()) {
    // The row reads as checked while its alarm is on.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  }
}

void AlarmRow::toggleAlarm() {
  if (m_onToggle) {
    m_onToggle(m_alarm, !m_alarm.enabled);
  }
}

void AlarmRow::edit() {
  if (m_onEdit) {
    m_onEdit(m_alarm);
  }
}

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
  update();
}

bool AlarmRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_edit &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    update();
  }
  if ((watched == m_edit || watched == m_toggle) && event->type() == QEvent::MouseButtonPress) {
    Q_EMIT partPressed();
  }
  return QWidget::eventFilter(watched, event);
}

void AlarmRow::paintEvent(QPaintEvent*) {
  // The style draws the Edit button's focus in the selection's own colour: on a selected row
  // the ring stands off the button, in the selection's text colour.
  if (m_selected && m_edit->hasFocus()) {
    QPainter painter(this);
    QPalette onSelection = palette();
    onSelection.setColor(QPalette::Highlight, onSelection.color(QPalette::HighlightedText));
    FocusRing::paint(painter, onSelection, QRectF(m_edit->geometry()).adjusted(-4, -4, 4, 4), 6);
  }
}

QString AlarmRow::timeText() const {
  return m_time->text();
}

QString AlarmRow::detailText() const {
  return m_detail->text();
}

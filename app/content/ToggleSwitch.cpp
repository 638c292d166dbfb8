#include "content/ToggleSwitch.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "widgets/Typography.h"

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ToggleSwitch::~ToggleSwitch() = default;

void ToggleSwitch::setOnSelection(bool onSelection) {
  if (onSelection != m_onSelection) {
    m_onSelection = onSelection;
    update();
  }
}

QSize ToggleSwitch::sizeHint() const {
  const int h = fontMetrics().height() + 4;
  return {h * 9 / 5, h};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal radius = track.height() / 2;
  const QPalette& pal = palette();
  const QColor accent = Typography::color(Tone::accent, pal);
  QColor fill = isChecked() ? accent : Typography::color(Tone::tertiary, pal);
  QColor knobFill(Qt::white);
  QColor ring = accent;
  if (m_onSelection) {
    const QColor onAccent = pal.color(QPalette::HighlightedText);
    fill = onAccent;
    fill.setAlphaF(isChecked() ? 1.0F : 0.45F);
    knobFill = isChecked() ? accent : onAccent;
    ring = onAccent;
  }
  if (!isEnabled()) {
    fill.setAlphaF(fill.alphaF() * 0.4F);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(track, radius, radius);
  const qreal knob = track.height() - 4;
  const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  painter.setBrush(knobFill);
  painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  if (hasFocus()) {
    QPen pen(ring, 1.5);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
  }
}

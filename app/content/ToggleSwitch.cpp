#include "content/ToggleSwitch.h"

#include <QPainter>

#include "widgets/AccessibleWidgets.h"
#include "widgets/Typography.h"

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  AccessibleWidgets::markSwitch(this);
}

ToggleSwitch::~ToggleSwitch() = default;

void ToggleSwitch::setOnSelection(bool onSelection) {
  if (onSelection != m_onSelection) {
    m_onSelection = onSelection;
    update();
  }
}

namespace {

// Room around the track for the focus ring, with a gap of the background between the two: the
// ring then shows on any fill, the accent of a switch that is on included.
constexpr qreal kRingPen = 2;
constexpr qreal kRingGap = 2;
constexpr int kMargin = 4;

}  // namespace

void ToggleSwitch::nextCheckState() {
  // Nothing: the owner sets the state it holds. Flipped here as well, one press would tell a
  // screen reader of three changes (on, back, on again).
}

QSize ToggleSwitch::sizeHint() const {
  const int h = fontMetrics().height() + 4;
  return {h * 9 / 5 + 2 * kMargin, h + 2 * kMargin};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin);
  const qreal radius = track.height() / 2;
  const QPalette& pal = palette();
  const QColor accent = Typography::color(Tone::accent, pal);
  QColor fill = isChecked() ? accent : Typography::color(Tone::tertiary, pal);
  QColor knobFill(Qt::white);
  // The ring lies on what is behind the switch: the window, or the list's selection.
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
    const qreal out = kRingGap + kRingPen / 2;
    const QRectF around = track.adjusted(-out, -out, out, out);
    painter.setPen(QPen(ring, kRingPen));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(around, around.height() / 2, around.height() / 2);
  }
}

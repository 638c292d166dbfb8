#include "widgets/ElidedLabel.h"

#include "widgets/OutsideText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>

using namespace Qt::StringLiterals;

ElidedLabel::ElidedLabel(QWidget* parent) : ElidedLabel(QString(), parent) {}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setText(text);
}

ElidedLabel::~ElidedLabel() = default;

void ElidedLabel::setText(const QString& text) {
  if (text == m_text) {
    return;
  }
  m_text = text;
  setAccessibleName(text);
  updateGeometry();
  refresh();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  m_alignment = alignment;
  update();
}

bool ElidedLabel::isElided() const {
  return shownText() != oneLine();
}

QSize ElidedLabel::sizeHint() const {
  // Rounded up: a width one pixel short of the exact advance would cut the text.
  const QFontMetricsF metrics(font());
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(oneLine()))),
          fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  return {metrics.horizontalAdvance(u"\u2026"_s), metrics.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, rect(), static_cast<int>(m_alignment | Qt::TextSingleLine),
                        palette(), isEnabled(), shownText(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refresh();
}

void ElidedLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    updateGeometry();
    refresh();
  }
  QWidget::changeEvent(event);
}

QString ElidedLabel::oneLine() const {
  // Line breaks and tabs in outside text would not fit one line; each run of white space reads
  // as one space.
  return m_text.simplified();
}

QString ElidedLabel::shownText() const {
  return fontMetrics().elidedText(oneLine(), Qt::ElideRight, width());
}

void ElidedLabel::refresh() {
  OutsideText::setToolTip(this, isElided() ? m_text : QString());
  update();
}

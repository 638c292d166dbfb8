/*
 * Paints one line of text cut to the widget's width. Each change of text, font or width goes
 * through refresh, which drops what was measured if needed and brings the tooltip in line;
 * shownText then cuts the text on demand and keeps the result for that width.
 */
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
  // An empty first text also returns here, as m_text starts empty.
  if (text == m_text) {
    return;
  }
  m_text = text;
  m_oneLine = text.simplified();
  setAccessibleName(text);
  refresh(true);
  updateGeometry();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  m_alignment = alignment;
  // Alignment changes neither the cut nor the size hints, so a repaint is enough.
  update();
}

bool ElidedLabel::isElided() const {
  // Compared with the one-line form: against m_text, a line break alone would count as a cut.
  return shownText() != m_oneLine;
}

QSize ElidedLabel::sizeHint() const {
  if (!m_advance) {
    m_advance = QFontMetricsF(font()).horizontalAdvance(m_oneLine);
  }
  // Rounded up: a width one pixel short of the exact advance would cut the text.
  return {static_cast<int>(std::ceil(*m_advance)), fontMetrics().height()};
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
  refresh(false);
}

void ElidedLabel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    refresh(true);
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

const QString& ElidedLabel::shownText() const {
  if (m_shownWidth != width()) {
    m_shownWidth = width();
    m_shown = fontMetrics().elidedText(m_oneLine, Qt::ElideRight, m_shownWidth);
  }
  return m_shown;
}

void ElidedLabel::refresh(bool textChanged) {
  if (textChanged) {
    // No widget has width -1, so the next shownText cuts the text again even at an unchanged
    // width.
    m_shownWidth = -1;
    m_advance.reset();
  }
  // The tooltip holds the whole text: it is made again only when the text changes or the cut
  // comes or goes, not at every width.
  const bool elided = isElided();
  // A label that goes from 80 to 90 pixels and is still cut keeps its tooltip.
  if (textChanged || elided != m_tipShown) {
    m_tipShown = elided;
    OutsideText::setToolTip(this, elided ? m_text : QString());
  }
  update();
}

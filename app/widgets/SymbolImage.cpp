/*
 * Setters store what to show and ask for a repaint; painting settles the colour, rebuilds the kept
 * icon if symbol or colour differ from the last paint, and draws it centred.
 */
#include "widgets/SymbolImage.h"

#include "widgets/Symbol.h"

#include <QPainter>

SymbolImage::SymbolImage(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SymbolImage::SymbolImage(const QString& symbol, int extent, Tone tone, QWidget* parent)
    : SymbolImage(parent) {
  m_symbol = symbol;
  m_extent = extent;
  m_tone = tone;
}

SymbolImage::~SymbolImage() = default;

void SymbolImage::setSymbol(const QString& symbol) {
  if (symbol == m_symbol) {
    return;
  }
  m_symbol = symbol;
  update();
}

void SymbolImage::setExtent(int extent) {
  if (extent == m_extent) {
    return;
  }
  m_extent = extent;
  // The size hints come from the extent, so the layout must measure again; a new symbol or colour
  // leaves them unchanged.
  updateGeometry();
  update();
}

void SymbolImage::setTone(Tone tone) {
  m_tone = tone;
  update();
}

void SymbolImage::setColor(std::optional<QColor> color) {
  m_color = std::move(color);
  update();
}

QColor SymbolImage::paintColor() const {
  return m_color.value_or(Typography::color(m_tone, palette()));
}

QSize SymbolImage::sizeHint() const {
  return {m_extent, m_extent};
}

QSize SymbolImage::minimumSizeHint() const {
  return sizeHint();
}

void SymbolImage::paintEvent(QPaintEvent*) {
  const QColor colour = paintColor();
  // Comparing the resolved colour rather than the tone catches a palette switch. A null icon is
  // kept too, so an undrawable name warns once, not at every paint.
  if (m_iconSymbol != m_symbol || m_iconColor != colour) {
    m_icon = Symbol::icon(m_symbol, colour);
    m_iconSymbol = m_symbol;
    m_iconColor = colour;
  }
  if (m_icon.isNull()) {
    return;
  }
  QPainter painter(this);
  QRect square(0, 0, m_extent, m_extent);
  square.moveCenter(rect().center());
  m_icon.paint(&painter, square, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

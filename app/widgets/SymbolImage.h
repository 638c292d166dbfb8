#pragma once

// A symbol shown on its own (an empty state's picture, a marker beside text), square, in a tone of
// the widget's palette or a fixed colour; it follows palette changes.

#include "widgets/Typography.h"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <optional>

class SymbolImage final : public QWidget {
  Q_OBJECT

 public:
  explicit SymbolImage(QWidget* parent = nullptr);
  SymbolImage(const QString& symbol, int extent, Tone tone, QWidget* parent = nullptr);
  ~SymbolImage() override;
  Q_DISABLE_COPY(SymbolImage)

  QString symbol() const { return m_symbol; }
  void setSymbol(const QString& symbol);

  // Side of the square in device-independent pixels.
  int extent() const { return m_extent; }
  void setExtent(int extent);

  void setTone(Tone tone);
  // A fixed colour instead of a tone (white on artwork, say); none goes back to the tone.
  void setColor(std::optional<QColor> color);
  // The colour the symbol is painted in now.
  QColor paintColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_symbol;
  int m_extent = 16;
  Tone m_tone = Tone::primary;
  std::optional<QColor> m_color;
  // The icon last painted, kept while its symbol and colour stay.
  QIcon m_icon;
  QString m_iconSymbol;
  QColor m_iconColor;
};

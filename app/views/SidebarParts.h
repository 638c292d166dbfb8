#pragma once

// What the sidebar's rows and list share: their margins and colours, the selection and focus
// drawing, the keys that activate a row or open its menu, section headers, the status line's
// words and the group volume number.

#include <functional>

#include <QColor>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStaticText>
#include <QString>

#include "bindings/Records.h"

namespace sidebarparts {

constexpr int kRowMargin = 6;

inline QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

bool isPlaying(const ombrix::Group& group);

// A group's volume number, right-aligned and centred. It is redrawn on every volume change of
// its group, and a plain label shapes its text again on each paint: the shaped numbers are kept
// instead (a few hundred at most: 0 to 100 in the sidebar's one or two fonts).
//
// `backdrop` paints what the row and the column draw behind the number: with it the label is opaque
// and a new number repaints the label alone, not the whole row and column under it.
class VolumeNumberLabel final : public QLabel {
 public:
  VolumeNumberLabel(std::function<void(QPainter&, const QRect&)> backdrop, QWidget* parent)
      : QLabel(parent), m_backdrop(std::move(backdrop)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  // Whether the label fills its background: not while it is drawn through an effect or into a
  // picture of the row (those want it see-through).
  void setFillsBackground(bool fills) {
    if (fills != m_fills) {
      m_fills = fills;
      setAttribute(Qt::WA_OpaquePaintEvent, fills);
    }
  }

 protected:
  bool event(QEvent* event) override {
    const bool handled = QLabel::event(event);
    // The style's polish clears the attribute of every widget it polishes.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
      setAttribute(Qt::WA_OpaquePaintEvent, m_fills);
    }
    return handled;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (m_fills) {
      m_backdrop(painter, rect());
    }
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QStaticText& shaped = shapedText(text(), font());
    const QRect area = contentsRect();
    const QSizeF size = shaped.size();
    painter.drawStaticText(
        QPointF(area.right() + 1 - size.width(), area.top() + (area.height() - size.height()) / 2),
        shaped);
  }

 private:
  std::function<void(QPainter&, const QRect&)> m_backdrop;
  bool m_fills = true;

  static const QStaticText& shapedText(const QString& text, const QFont& font) {
    static QHash<QString, QStaticText> shaped;
    const QString key = font.key() + u'\n' + text;
    auto it = shaped.find(key);
    if (it == shaped.end()) {
      if (shaped.size() >= 1024) {
        shaped.clear();
      }
      QStaticText made(text);
      made.setTextFormat(Qt::PlainText);
      made.prepare(QTransform(), font);
      it = shaped.insert(key, made);
    }
    return *it;
  }
};

// The rounded selection behind a row, tinted by the palette's highlight.
// A shade between the window and the content colours sets the column apart.
QColor columnShade(const QPalette& palette);
QColor selectionFill(const QPalette& palette);
void paintSelection(QWidget* row, const QRect& area);
// The keyboard focus on a row: a ring in the highlight colour, plain in both palettes.
void paintFocusRing(QWidget* row, const QRect& area);
// Space is not one: in the main window it plays and pauses, lists included.
bool isActivationKey(const QKeyEvent* event);
QLabel* sectionHeader(const QString& text, QWidget* parent);
// What a live group's status line says it plays.
QString playingLine(const ombrix::Group& group);

}  // namespace sidebarparts

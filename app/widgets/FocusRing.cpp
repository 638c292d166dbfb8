/*
 * Draws a rounded focus outline in the highlight colour for buttons and item view rows, and lets
 * Return or Enter press a button. FlatButton joins the two: it paints the ring over its normal
 * look and offers each key to pressOnReturn before the base class.
 */
#include "widgets/FocusRing.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QStyleOptionViewItem>

void FocusRing::paint(QPainter& painter, const QPalette& palette, const QRectF& area,
                      qreal radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette.color(QPalette::Highlight), 2));
  painter.setBrush(Qt::NoBrush);
  // The pen is 2 wide and centred on its path, so an inset of 1 keeps the whole stroke inside the
  // area.
  painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), radius, radius);
  painter.restore();
}

void FocusRing::paintRowFocus(QPainter& painter, const QStyleOptionViewItem& option) {
  if (option.state.testFlag(QStyle::State_HasFocus) &&
      !option.state.testFlag(QStyle::State_Selected)) {
    paint(painter, option.palette, QRectF(option.rect).adjusted(1, 0, -1, 0), 4);
  }
}

bool FocusRing::pressOnReturn(QAbstractButton& button, QKeyEvent* event) {
  // Enter on the keypad carries KeypadModifier, which must not count as a held modifier.
  const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || held != Qt::NoModifier) {
    return false;
  }
  // A held key clicks once; its repeats are still accepted.
  if (!event->isAutoRepeat()) {
    button.click();
  }
  event->accept();
  return true;
}

FlatButton::FlatButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setFlat(true);
}

FlatButton::~FlatButton() = default;

void FlatButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  if (hasFocus()) {
    QPainter painter(this);
    FocusRing::paint(painter, palette(), QRectF(rect()), 4);
  }
}

void FlatButton::keyPressEvent(QKeyEvent* event) {
  // Outside a dialog a push button takes only Space; a link or a row that plays takes Return too.
  if (!FocusRing::pressOnReturn(*this, event)) {
    QPushButton::keyPressEvent(event);
  }
}

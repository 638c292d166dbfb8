#pragma once

// The keyboard focus as the app draws it where the style draws none (flat buttons, custom rows,
// tiles): a rounded ring in the highlight colour, plain in both palettes.

#include <QPushButton>
#include <QRectF>

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QPalette;
class QStyleOptionViewItem;

namespace FocusRing {

void paint(QPainter& painter, const QPalette& palette, const QRectF& area, qreal radius = 6);

// An item view's row that has the keyboard's place but is not selected (the keys act on it): the
// ring around it. A selected row shows its place by its colour, and gets nothing here.
void paintRowFocus(QPainter& painter, const QStyleOptionViewItem& option);

// Return or Enter (with no modifier but the keypad's) on `button`: clicks it once, as Space does
// (a held key does not click again), and takes the key. False for any other key.
bool pressOnReturn(QAbstractButton& button, QKeyEvent* event);

}  // namespace FocusRing

// A flat push button (a link, a row that plays something) that shows the keyboard focus with the
// ring (the style leaves a flat button's focus undrawn) and is pressed with Return as with Space.
class FlatButton final : public QPushButton {
  Q_OBJECT

 public:
  explicit FlatButton(const QString& text = {}, QWidget* parent = nullptr);
  ~FlatButton() override;
  Q_DISABLE_COPY(FlatButton)

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

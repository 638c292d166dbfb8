#pragma once

// The keyboard focus as the app draws it where the style draws none (flat buttons, custom rows,
// tiles): a rounded ring in the highlight colour, plain in both palettes.

#include <QPushButton>
#include <QRectF>

class QPainter;
class QPalette;

namespace FocusRing {

void paint(QPainter& painter, const QPalette& palette, const QRectF& area, qreal radius = 6);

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

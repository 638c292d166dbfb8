/*
 * Renders widgets into PNG files under the build directory and judges whether a picture shows
 * anything. A Look changes the application-wide style and palette, so it has to exist before the
 * widget is built and outlive the save; save() then shows, paints and checks the widget and gets
 * the file's place from path().
 */
#include "app/views/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace screenshots {

Look::Look(const QPalette* palette)
    : m_style(QApplication::style()->name()), m_palette(QApplication::palette()) {
  QApplication::setStyle(u"Fusion"_s);
  if (palette != nullptr) {
    // Comes after the style, because setStyle() can put the application's palette back to its
    // defaults; the destructor keeps the same order.
    QApplication::setPalette(*palette);
  }
}

Look::~Look() {
  QApplication::setStyle(m_style);
  QApplication::setPalette(m_palette);
}

QString path(const QString& name) {
  const QString dir = QStringLiteral(OMBRIX_BINARY_DIR) + u"/screenshots"_s;
  QDir().mkpath(dir);
  return dir + u'/' + name + u".png"_s;
}

bool save(QWidget& widget, const QString& name, qreal dpr) {
  widget.show();
  QApplication::processEvents();
  // Device pixels: a 270 by 420 widget at a ratio of 2 gives a 540 by 840 image, which render()
  // still paints in widget coordinates.
  QImage image((QSizeF(widget.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(widget.palette().color(QPalette::Window));
  widget.render(&image);
  if (image.width() <= 100) {
    return false;
  }
  // Blank: every pixel the same.
  const QRgb first = image.pixel(0, 0);
  bool varied = false;
  // Samples every seventh pixel both ways and stops at the first difference.
  for (int y = 0; y < image.height() && !varied; y += 7) {
    for (int x = 0; x < image.width() && !varied; x += 7) {
      varied = image.pixel(x, y) != first;
    }
  }
  return varied && image.save(path(name));
}

QImage albumArt(int side) {
  QImage art(side, side, QImage::Format_RGB32);
  QPainter painter(&art);
  QLinearGradient gradient(0, 0, side, side);
  gradient.setColorAt(0, QColor(0x2e, 0x86, 0xab));
  gradient.setColorAt(1, QColor(0xa2, 0x3b, 0x72));
  painter.fillRect(art.rect(), gradient);
  painter.setBrush(QColor(255, 255, 255, 190));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(side * 0.66, side * 0.3), side * 0.13, side * 0.13);
  return art;
}

}  // namespace screenshots

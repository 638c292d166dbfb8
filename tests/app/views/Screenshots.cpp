#include "app/views/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QStyle>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace screenshots {

Look::Look(const QPalette* palette)
    : m_style(QApplication::style()->name()), m_palette(QApplication::palette()) {
  QApplication::setStyle(u"Fusion"_s);
  if (palette != nullptr) {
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
  for (int y = 0; y < image.height() && !varied; y += 7) {
    for (int x = 0; x < image.width() && !varied; x += 7) {
      varied = image.pixel(x, y) != first;
    }
  }
  return varied && image.save(path(name));
}

}  // namespace screenshots

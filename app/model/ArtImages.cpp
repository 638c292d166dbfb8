#include "model/ArtImages.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSize>

namespace ombrix {

int artBucket(double points) {
  // Compared before any conversion, so a negative, huge or NaN size cannot overflow an int.
  const double px = points * 2;
  if (px >= 257) {
    return 640;
  }
  if (px >= 97) {
    return 256;
  }
  return 96;
}

QString artImageKey(int px, const QString& artKey) {
  return QString::number(px) + u'|' + artKey;
}

QImage decodeArt(QByteArrayView bytes, int px) {
  if (bytes.isEmpty() || px <= 0) {
    return {};
  }
  QByteArray data = QByteArray::fromRawData(bytes.data(), bytes.size());
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // The stored size: rotation swaps the sides but leaves the longest one as it is, so bounding the
  // stored image bounds the upright one. Decoders that can, decode straight at the smaller size.
  const QSize stored = reader.size();
  if (stored.isValid() && (stored.width() > px || stored.height() > px)) {
    reader.setScaledSize(stored.scaled(px, px, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  QImage image = reader.read();
  if (image.isNull()) {
    return {};
  }
  // Formats that report no size up front, or ignore the scaled size, are bounded afterwards.
  if (image.width() > px || image.height() > px) {
    image = image.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  image.setDevicePixelRatio(1);
  return image;
}

}  // namespace ombrix

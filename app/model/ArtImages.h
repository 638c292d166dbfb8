#pragma once

// Album art as the app keeps it: decoded images in three sizes per art key, 96, 256 and 640
// pixels on the longest side, keyed by "<pixels>|<art key>".

#include <QByteArrayView>
#include <QImage>
#include <QString>

namespace ombrix {

// The pixel size fetched for a view `points` wide: twice the points with the fraction dropped,
// then 96 up to 96, 256 up to 256, else 640.
int artBucket(double points);

// The cache key of the art key's image at `px` pixels: "96|<art key>".
QString artImageKey(int px, const QString& artKey);

// Decodes image bytes with the orientation they carry applied, scaled down (never up) so that the
// longest side is at most `px`. A null image when the bytes are no image. Safe on any thread.
QImage decodeArt(QByteArrayView bytes, int px);

}  // namespace ombrix

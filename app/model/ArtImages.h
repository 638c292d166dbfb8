#pragma once

// Album art as the app keeps it: decoded images in three sizes per art key, 96, 256 and 640
// pixels on the longest side, keyed by "<pixels>|<art key>".
//
// Art bytes come from outside (speakers, other machines on the network, with internet art on
// anyone), so decoding is bounded: only JPEG, PNG, GIF, WebP and BMP are read, the size an image's
// header claims is checked against a pixel budget before anything is decoded, an image whose
// bytes end early is refused rather than shown half grey, and decoding runs on the art pool, a
// small pool of its own, so no query ever waits behind art.

#include <cstdint>

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

class QThreadPool;

namespace ombrix {

struct ArtDecodeReport;

// The most pixels an image's header may claim (4000 x 3000, above any real cover art): decoded at
// full size before scaling that is 48 MB at 4 bytes a pixel.
inline constexpr int64_t kArtPixelBudget = 12'000'000;
// What Qt's GIF and BMP readers may allocate for one image, in MB
// (QImageReader::setAllocationLimit). They decode at full size before scaling, 4 bytes a pixel:
// 16 MB is a 4-megapixel image, far above what any cover needs. JPEG, PNG and WebP have their own
// limits (ArtDecoders.h).
inline constexpr int kArtAllocationLimitMb = 16;

// The pixel size fetched for a view `points` wide: twice the points with the fraction dropped,
// then 96 up to 96, 256 up to 256, else 640.
int artBucket(double points);

// The cache key of the art key's image at `px` pixels: "96|<art key>".
QString artImageKey(int px, const QString& artKey);

// The format of art bytes by their signature: "jpeg", "png", "gif", "webp" or "bmp"; empty for
// anything else (SVG, TIFF, icons and every other format Qt could read are refused).
QByteArray artFormat(QByteArrayView bytes);

// Whether bytes of `format` reach the end of the (first) image: JPEG up to its end marker, PNG up
// to IEND, GIF up to the end of its first frame, WebP as long as its RIFF header says, BMP holding
// every row its header announces. Decoders fill what is missing with grey instead of failing.
bool artComplete(QByteArrayView bytes, const QByteArray& format);

// Decodes image bytes (of an animated WebP, its first frame alone) with the orientation they carry
// applied, scaled down (never up) so that the longest side is at most `px`. A null image when the
// bytes are no image of an accepted format, claim more than kArtPixelBudget pixels, end early or go
// past a decoder's limits. Safe on any thread. `report`, when given, says what the decoder was
// asked for and did (ArtDecoders.h).
QImage decodeArt(QByteArrayView bytes, int px, ArtDecodeReport* report = nullptr);

// Qt's reader of `format` (GIF and BMP here) on complete bytes: the header's size checked
// against kArtPixelBudget before any pixel is decoded, then decoded at most `px` on the longest
// side, upright, the reader allocating at most `allocationLimitMb`.
QImage decodeWithQtReader(QByteArrayView bytes, const QByteArray& format, int px,
                          int allocationLimitMb);

// The pool that fetches and decodes art: two threads, process-wide and never waited for.
QThreadPool* artPool();

// Has the C library hand blocks of 4 MiB and more (downloads, full-size decodes) back to the
// system when they are freed. Called once, before the application starts its threads.
void returnLargeArtBlocksWhenFreed();

}  // namespace ombrix

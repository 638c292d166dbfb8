#include "model/ArtImages.h"

#include "model/ArtDecoders.h"

#include <algorithm>
#include <cstdlib>

#include <QBuffer>
#include <QImageReader>
#include <QSize>
#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ombrix {

namespace {

using Bytes = QByteArrayView;

uint32_t be16(Bytes b, qsizetype i) {
  return (uint32_t(uint8_t(b[i])) << 8) | uint8_t(b[i + 1]);
}
uint32_t be32(Bytes b, qsizetype i) {
  return (be16(b, i) << 16) | be16(b, i + 2);
}
uint32_t le16(Bytes b, qsizetype i) {
  return (uint32_t(uint8_t(b[i + 1])) << 8) | uint8_t(b[i]);
}
uint32_t le32(Bytes b, qsizetype i) {
  return (le16(b, i + 2) << 16) | le16(b, i);
}
uint8_t at(Bytes b, qsizetype i) {
  return uint8_t(b[i]);
}

// Segments by their lengths (so an EXIF thumbnail's own end marker inside APP1 is skipped), the
// entropy-coded data after each SOS up to the next real marker, until EOI.
bool jpegComplete(Bytes b) {
  const qsizetype n = b.size();
  qsizetype i = 2;
  for (;;) {
    // Decoders skip stray bytes before a marker; so does this walk.
    while (i < n && at(b, i) != 0xFF) {
      ++i;
    }
    while (i < n && at(b, i) == 0xFF) {
      ++i;
    }
    if (i >= n) {
      return false;
    }
    const uint8_t marker = at(b, i++);
    if (marker == 0xD9) {
      return true;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      continue;
    }
    if (i + 2 > n) {
      return false;
    }
    const qsizetype length = be16(b, i);
    if (length < 2 || length > n - i) {
      return false;
    }
    i += length;
    if (marker == 0xDA) {
      for (;;) {
        if (i + 1 >= n) {
          return false;
        }
        if (at(b, i) == 0xFF) {
          const uint8_t next = at(b, i + 1);
          if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7)) {
            break;
          }
          i += 2;
          continue;
        }
        ++i;
      }
    }
  }
}

bool pngComplete(Bytes b) {
  const qsizetype n = b.size();
  qsizetype i = 8;
  while (i + 12 <= n) {
    const qsizetype length = be32(b, i);
    if (length > n - i - 12) {
      return false;
    }
    if (b.sliced(i + 4, 4) == Bytes("IEND")) {
      return true;
    }
    i += 12 + length;
  }
  return false;
}

// Walks data sub-blocks from `i`; the index after the terminator, or -1 when they run out.
qsizetype gifSkipSubBlocks(Bytes b, qsizetype i) {
  while (i < b.size()) {
    const qsizetype size = at(b, i);
    i += 1 + size;
    if (size == 0) {
      return i;
    }
  }
  return -1;
}

// Up to the end of the first frame's data: what Qt shows of a GIF.
bool gifComplete(Bytes b) {
  const qsizetype n = b.size();
  if (n < 13) {
    return false;
  }
  qsizetype i = 13;
  if (const uint8_t flags = at(b, 10); flags & 0x80) {
    i += 3 * (qsizetype(1) << ((flags & 7) + 1));
  }
  while (i < n) {
    const uint8_t block = at(b, i);
    if (block == 0x21) {
      i = gifSkipSubBlocks(b, i + 2);
    } else if (block == 0x2C) {
      if (i + 10 > n) {
        return false;
      }
      const uint8_t flags = at(b, i + 9);
      i += 10;
      if (flags & 0x80) {
        i += 3 * (qsizetype(1) << ((flags & 7) + 1));
      }
      return i < n && gifSkipSubBlocks(b, i + 1) > 0;
    } else {
      return false;  // the trailer before any frame, or garbage
    }
    if (i < 0) {
      return false;
    }
  }
  return false;
}

bool webpComplete(Bytes b) {
  return b.size() >= 12 && qsizetype(le32(b, 4)) <= b.size() - 8;
}

bool bmpComplete(Bytes b) {
  if (b.size() < 30) {
    return false;
  }
  const uint64_t offset = le32(b, 10);
  const uint32_t header = le32(b, 14);
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t bits = 0;
  uint32_t compression = 0;
  uint64_t imageSize = 0;
  if (header == 12) {
    width = le16(b, 18);
    height = le16(b, 20);
    bits = le16(b, 24);
  } else if (header >= 40 && b.size() >= 38) {
    width = uint64_t(std::abs(int64_t(int32_t(le32(b, 18)))));
    height = uint64_t(std::abs(int64_t(int32_t(le32(b, 22)))));
    bits = le16(b, 28);
    compression = le32(b, 30);
    imageSize = le32(b, 34);
  } else {
    return false;
  }
  uint64_t pixels = 0;
  if (compression == 0 || compression == 3 || compression == 6) {
    pixels = (width * bits + 31) / 32 * 4 * height;
  } else {
    pixels = imageSize;  // run-length data: only the header knows its length
  }
  return offset + pixels <= uint64_t(b.size());
}

}  // namespace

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

QByteArray artFormat(QByteArrayView bytes) {
  if (bytes.startsWith(Bytes("\xFF\xD8\xFF"))) {
    return QByteArrayLiteral("jpeg");
  }
  if (bytes.startsWith(Bytes("\x89PNG\r\n\x1A\n"))) {
    return QByteArrayLiteral("png");
  }
  if (bytes.startsWith(Bytes("GIF87a")) || bytes.startsWith(Bytes("GIF89a"))) {
    return QByteArrayLiteral("gif");
  }
  if (bytes.size() >= 12 && bytes.startsWith(Bytes("RIFF")) &&
      bytes.sliced(8, 4) == Bytes("WEBP")) {
    return QByteArrayLiteral("webp");
  }
  if (bytes.startsWith(Bytes("BM"))) {
    return QByteArrayLiteral("bmp");
  }
  return {};
}

bool artComplete(QByteArrayView bytes, const QByteArray& format) {
  if (format == "jpeg") {
    return jpegComplete(bytes);
  }
  if (format == "png") {
    return pngComplete(bytes);
  }
  if (format == "gif") {
    return gifComplete(bytes);
  }
  if (format == "webp") {
    return webpComplete(bytes);
  }
  if (format == "bmp") {
    return bmpComplete(bytes);
  }
  return false;
}

QImage decodeArt(QByteArrayView bytes, int px, ArtDecodeReport* report) {
  const QByteArray format = artFormat(bytes);
  if (format.isEmpty() || px <= 0) {
    return {};
  }
  if (!artComplete(bytes, format)) {
    if (report != nullptr) {
      report->truncated = true;
    }
    return {};
  }
  if (format == "jpeg") {
    return decodeJpegArt(bytes, px, report);
  }
  if (format == "png") {
    return decodePngArt(bytes, px, report);
  }
  if (format == "webp") {
    return decodeWebpArt(bytes, px, report);
  }
  return decodeWithQtReader(bytes, format, px, kArtAllocationLimitMb);
}

QImage decodeWithQtReader(QByteArrayView bytes, const QByteArray& format, int px,
                          int allocationLimitMb) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), bytes.size());
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  // The handler of the format the signature names, and no other: no guessing from the content.
  QImageReader reader(&buffer, format);
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  reader.setAllocationLimit(allocationLimitMb);
  reader.setAutoTransform(true);
  // What the header claims, before a single pixel is decoded. Every accepted format states its
  // size up front; bytes that do not are refused.
  const QSize stored = reader.size();
  if (!stored.isValid() || stored.isEmpty() ||
      int64_t(stored.width()) * stored.height() > kArtPixelBudget) {
    return {};
  }
  // Rotation swaps the sides but leaves the longest one as it is, so bounding the stored image
  // bounds the upright one.
  if (stored.width() > px || stored.height() > px) {
    reader.setScaledSize(stored.scaled(px, px, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  QImage image = reader.read();
  if (image.isNull()) {
    return {};
  }
  // A decoder that ignores the scaled size is bounded afterwards.
  if (image.width() > px || image.height() > px) {
    image = image.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  image.setDevicePixelRatio(1);
  return image;
}

QThreadPool* artPool() {
  // Never destroyed: destroying a pool waits for its threads, and a fetch may sit in the core.
  static QThreadPool* const pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(2);
    p->setObjectName(QStringLiteral("ombrix-art"));
    return p;
  }();
  return pool;
}

void returnLargeArtBlocksWhenFreed() {
#if defined(__GLIBC__)
  // glibc raises its mmap threshold to the size of each large block freed (up to 32 MiB) and then
  // keeps blocks of that size in its heaps, which it seldom gives back: after a few large covers
  // 100 MB and more stayed resident for good. Held at 4 MiB, the 640-pixel images and everything
  // smaller stay in the heaps, and each body or full-size decode larger than that is returned
  // when freed.
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

}  // namespace ombrix

#pragma once

// Album-art bytes made to order, for the decoder's tests and the hostile-input benchmark: images
// of detail, encodings by Qt and by libpng itself (16 bits, interlaced), and the hostile shapes
// (a JPEG's last scan repeated, PNG text chunks that inflate, a GIF claiming a large screen).

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QSize>

#include <cstdint>
#include <vector>

#include <png.h>

namespace artfixtures {

// Colour that changes with every pixel: nothing compresses away.
inline QImage noise(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      line[x] = qRgb((x * 7 + y) & 0xFF, (x ^ y) & 0xFF, (x * y) & 0xFF);
    }
  }
  return image;
}

// Qt's encoding of `image` in `format`; empty when it fails.
inline QByteArray encoded(const QImage& image, const char* format, bool progressive = false) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setProgressiveScanWrite(progressive);
  return writer.write(image) ? bytes : QByteArray();
}

inline uint32_t crc32(const QByteArray& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (const char c : data) {
    crc ^= uint8_t(c);
    for (int k = 0; k < 8; ++k) {
      crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
  }
  return ~crc;
}

inline QByteArray be32(uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) {
    b[i] = char((v >> (8 * (3 - i))) & 0xFF);
  }
  return b;
}

// `image` as a PNG written by libpng: RGBA at 8 or 16 bits a channel, interlaced (Adam7) or not.
inline QByteArray pngWritten(const QImage& image, int depth, bool interlaced) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  QByteArray out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, std::size_t length) {
        static_cast<QByteArray*>(png_get_io_ptr(p))
            ->append(reinterpret_cast<const char*>(data), qsizetype(length));
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(rgba.width()), png_uint_32(rgba.height()), depth,
               PNG_COLOR_TYPE_RGB_ALPHA, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  const std::size_t samples = std::size_t(rgba.width()) * 4;
  std::vector<uint8_t> row(samples * std::size_t(depth / 8));
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < rgba.height(); ++y) {
      const uint8_t* in = rgba.constScanLine(y);
      for (std::size_t i = 0; i < samples; ++i) {
        if (depth == 16) {
          row[2 * i] = in[i];
          row[2 * i + 1] = in[i];
        } else {
          row[i] = in[i];
        }
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// One zTXt chunk whose text inflates to `inflated` bytes.
inline QByteArray textChunk(int inflated) {
  const QByteArray body =
      QByteArray("zTXtComment\0\0", 13) + qCompress(QByteArray(inflated, 'a'), 9).sliced(4);
  return be32(uint32_t(body.size() - 4)) + body + be32(crc32(body));
}

// `png` with `count` text chunks of `inflated` bytes each after its header.
inline QByteArray withTextChunks(QByteArray png, int count, int inflated) {
  const QByteArray chunk = textChunk(inflated);
  QByteArray chunks;
  for (int i = 0; i < count; ++i) {
    chunks += chunk;
  }
  png.insert(8 + 25, chunks);
  return png;
}

// The last scan of a JPEG: its SOS segment and entropy-coded data, up to the end marker.
inline QByteArray lastScan(const QByteArray& jpeg) {
  const qsizetype start = jpeg.lastIndexOf("\xFF\xDA");
  return start < 0 ? QByteArray() : jpeg.sliced(start, jpeg.lastIndexOf("\xFF\xD9") - start);
}

// A progressive JPEG whose last scan comes `copies` more times before the end marker: each copy
// costs the decoder a pass over the whole image.
inline QByteArray withRepeatedLastScan(const QByteArray& jpeg, int copies) {
  const qsizetype end = jpeg.lastIndexOf("\xFF\xD9");
  const QByteArray scan = lastScan(jpeg);
  QByteArray out = jpeg.left(end);
  for (int i = 0; i < copies; ++i) {
    out += scan;
  }
  return out + jpeg.sliced(end);
}

// A one-pixel GIF whose screen and frame claim `width` x `height`.
inline QByteArray gifClaiming(int width, int height) {
  QByteArray b = QByteArray::fromHex(
      "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
  const auto le16 = [&b](qsizetype at, int v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
  };
  le16(6, width);
  le16(8, height);
  le16(13 + 6 + 8 + 5, width);
  le16(13 + 6 + 8 + 7, height);
  return b;
}

}  // namespace artfixtures

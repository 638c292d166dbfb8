#pragma once

// Album-art bytes made to order, for the decoder's tests and the hostile-input benchmark: images
// of detail, encodings by Qt, by libpng itself (16 bits, interlaced), by libjpeg-turbo itself
// (arithmetic coding, full colour) and by libwebp itself (lossless, at its fastest), and the
// hostile shapes (a JPEG's last scan repeated, PNG text chunks that inflate, a GIF claiming a large
// screen, animated WebPs of many frames or a large canvas, a WebP behind a large ICC profile, a
// lossless WebP stream naming many groups of prefix codes).

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSize>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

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

// Pixels of no pattern at all: a JPEG of them at quality 100 is about as dense as one can be, and
// a lossless WebP of them (with `alpha`, of random transparency too) takes 4 bytes a pixel.
inline QImage randomNoise(QSize size, bool alpha = false) {
  QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  uint32_t state = 2463534242u;
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      line[x] = alpha ? state : state | 0xFF000000u;
    }
  }
  return image;
}

// Red, green and blue quarters and a fourth that is clear (with `alpha`) or white, left to right
// and top to bottom: an image decoded turned, mirrored, with its channels swapped or without its
// transparency shows it.
inline QImage quarters(QSize size, bool alpha) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(alpha ? QColor(0, 0, 0, 0) : QColor(Qt::white));
  const int w = size.width() / 2;
  const int h = size.height() / 2;
  QPainter painter(&image);
  painter.fillRect(0, 0, w, h, Qt::red);
  painter.fillRect(w, 0, size.width() - w, h, Qt::green);
  painter.fillRect(0, h, w, size.height() - h, Qt::blue);
  return image;
}

// Colours that change smoothly across the image, opaque at its centre and fading to clear at the
// circle that touches its sides: a cover with a soft round edge.
inline QImage radialFade(QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  const double cx = size.width() / 2.0;
  const double cy = size.height() / 2.0;
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      const double r = std::hypot((x - cx) / cx, (y - cy) / cy);
      const int a = r >= 1 ? 0 : int(255 * (1 - r));
      line[x] =
          qRgba(x * 255 / size.width(), y * 255 / size.height(), (x + y) * 127 / size.width(), a);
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

// `image` as a JPEG written by libjpeg-turbo: Huffman or arithmetic coding, sequential or
// progressive, with the usual halved colour (4:2:0) or full colour (4:4:4).
struct JpegOptions {
  int quality = 90;
  bool arithmetic = false;
  bool progressive = false;
  bool fullColour = false;
};

inline QByteArray jpegWritten(const QImage& image, JpegOptions options) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(rgb.width());
  cinfo.image_height = JDIMENSION(rgb.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
  if (options.fullColour) {
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
  }
  if (options.progressive) {
    jpeg_simple_progression(&cinfo);
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
  std::free(buffer);
  return out;
}

// `image` as a WebP written by libwebp at its fastest (or at `method`, 0-6): lossless, or lossy at
// `quality`; with an alpha chunk (compressed losslessly) when the image has transparency.
inline QByteArray webpWritten(const QImage& image, bool lossless, int quality = 80,
                              int method = 0) {
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
    return {};
  }
  config.lossless = lossless ? 1 : 0;
  config.quality = float(quality);
  config.method = method;
  picture.use_argb = lossless ? 1 : 0;
  picture.width = rgba.width();
  picture.height = rgba.height();
  WebPMemoryWriter memory;
  WebPMemoryWriterInit(&memory);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &memory;
  const bool written =
      WebPPictureImportRGBA(&picture, rgba.constBits(), int(rgba.bytesPerLine())) &&
      WebPEncode(&config, &picture);
  QByteArray out =
      written ? QByteArray(reinterpret_cast<const char*>(memory.mem), qsizetype(memory.size))
              : QByteArray();
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&memory);
  return out;
}

inline QByteArray le32(uint32_t v) {
  QByteArray b(4, '\0');
  for (int i = 0; i < 4; ++i) {
    b[i] = char((v >> (8 * i)) & 0xFF);
  }
  return b;
}

inline QByteArray le24(uint32_t v) {
  return le32(v).left(3);
}

// A RIFF chunk: its name, its size and its payload, padded to an even length.
inline QByteArray riffChunk(const char* fourcc, const QByteArray& payload) {
  QByteArray chunk = QByteArray(fourcc, 4) + le32(uint32_t(payload.size())) + payload;
  if (payload.size() % 2 != 0) {
    chunk += '\0';
  }
  return chunk;
}

// The image chunks of a still WebP (ALPH and VP8, or VP8L, or VP8 alone), without its RIFF header
// and its VP8X chunk: what one frame of an animation carries.
inline QByteArray webpImageChunks(const QByteArray& still) {
  QByteArray chunks = still.mid(12);
  if (chunks.startsWith("VP8X")) {
    chunks = chunks.mid(8 + 10);
  }
  return chunks;
}

// An animated WebP on a canvas of `canvas`: a VP8X chunk with the animation flag, an ANIM chunk,
// then one ANMF chunk per frame at the canvas's top left, each of `size` carrying the image chunks
// of a still WebP (webpImageChunks).
struct WebpFrame {
  QSize size;
  QByteArray imageChunks;
};

inline QByteArray animatedWebp(QSize canvas, const std::vector<WebpFrame>& frames,
                               int repeatLast = 1) {
  // Animation and alpha: frames with alpha are then blended as the format says.
  QByteArray vp8x = QByteArray(1, char(0x12)) + QByteArray(3, '\0') +
                    le24(uint32_t(canvas.width() - 1)) + le24(uint32_t(canvas.height() - 1));
  QByteArray body = QByteArray("WEBP") + riffChunk("VP8X", vp8x) +
                    riffChunk("ANIM", QByteArray(4, '\0') + QByteArray(2, '\0'));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const WebpFrame& frame = frames[i];
    const QByteArray anmf =
        riffChunk("ANMF", QByteArray(6, '\0') + le24(uint32_t(frame.size.width() - 1)) +
                              le24(uint32_t(frame.size.height() - 1)) + le24(100) +
                              QByteArray(1, '\0') + frame.imageChunks);
    const int copies = i + 1 == frames.size() ? repeatLast : 1;
    body.reserve(body.size() + anmf.size() * copies);
    for (int c = 0; c < copies; ++c) {
      body += anmf;
    }
  }
  return QByteArray("RIFF") + le32(uint32_t(body.size())) + body;
}

// A still WebP of `size` (its image chunks, webpImageChunks) behind a VP8X chunk and an ICC
// profile chunk of `profileBytes` bytes (not a real profile: nothing should read it).
inline QByteArray webpWithProfile(QSize size, const QByteArray& imageChunks, int profileBytes) {
  // ICC profile and alpha.
  const QByteArray vp8x = QByteArray(1, char(0x30)) + QByteArray(3, '\0') +
                          le24(uint32_t(size.width() - 1)) + le24(uint32_t(size.height() - 1));
  const QByteArray body = QByteArray("WEBP") + riffChunk("VP8X", vp8x) +
                          riffChunk("ICCP", QByteArray(profileBytes, '\x5A')) + imageChunks;
  return QByteArray("RIFF") + le32(uint32_t(body.size())) + body;
}

// The bits of a lossless WebP stream as they are written, least significant first.
struct LosslessBits {
  std::vector<char> bytes;
  uint32_t pending = 0;
  int pendingBits = 0;
  void put(uint32_t value, int count) {
    pending |= (value & ((1u << count) - 1)) << pendingBits;
    for (pendingBits += count; pendingBits >= 8; pendingBits -= 8, pending >>= 8) {
      bytes.push_back(char(pending & 0xFF));
    }
  }
  // A prefix code, its first bit first.
  void code(uint32_t value, int count) {
    uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) {
      reversed |= ((value >> i) & 1) << (count - 1 - i);
    }
    put(reversed, count);
  }
  void header(int width, int height) {
    put(0x2f, 8);
    put(uint32_t(width - 1), 14);
    put(uint32_t(height - 1), 14);
    put(0, 1);
    put(0, 3);
  }
  QByteArray finished() {
    put(0, 7);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
  }
};

// After the transforms of a lossless stream of `side` x `side`: no more of them, no colour cache,
// and an entropy image, a pixel per 4 x 4 block, that names 1 << `groupBits` groups of prefix codes
// in turn, each group of one-symbol codes (the pixels take no bits).
inline void groupsAfterTransforms(LosslessBits& b, int side, int groupBits) {
  // A code of 256 symbols (and no more, with `limited`), each 8 bits long: the code-length code
  // gives length 8 a code of one symbol, which then costs no bits.
  const auto all8 = [&](bool limited) {
    b.put(0, 1);
    b.put(12 - 4, 4);
    for (int i = 0; i < 12; ++i) {
      b.put(i == 11 ? 1 : 0, 3);  // the 12th code length in the stream's order is that of 8
    }
    b.put(limited ? 1 : 0, 1);
    if (limited) {
      b.put(3, 3);
      b.put(254, 8);
    }
  };
  const auto single = [&] { b.put(0b0001, 4); };  // a simple code of symbol 0
  b.put(0, 1);                                    // no transform
  b.put(0, 1);                                    // no colour cache
  b.put(1, 1);                                    // meta prefix codes
  b.put(0, 3);                                    // a group per 4 x 4 block
  const int blocks = ((side + 3) / 4) * ((side + 3) / 4);
  b.put(0, 1);  // the entropy image: no colour cache, green and red 8 bits a symbol
  all8(true);
  all8(false);
  single();
  single();
  single();
  const int groups = 1 << groupBits;
  for (int i = 0; i < blocks; ++i) {
    const int group = i % groups;
    b.code(uint32_t(group & 0xFF), 8);  // green
    b.code(uint32_t(group >> 8), 8);    // red
  }
  for (int i = 0; i < groups * 5; ++i) {
    single();
  }
}

// A lossless WebP stream (a VP8L chunk's payload; without its signature and size, as an alpha
// chunk holds it, when `header` is false) of `side` x `side` whose entropy image, a pixel per 4 x 4
// block, names 1 << `groupBits` groups of prefix codes in turn, each group of one-symbol codes:
// every group costs the decoder its tables, whatever the size of the file (65,536 groups of a
// 1024 x 1024 image take about 300 KB).
inline QByteArray losslessWithGroups(int side, int groupBits, bool header = true) {
  LosslessBits b;
  if (header) {
    b.header(side, side);
  }
  groupsAfterTransforms(b, side, groupBits);
  return b.finished();
}

// A WebP in the simple format whose first chunk is no image chunk: its name and size are the
// first 8 bytes of a lossless stream of 1024 x 1024 naming 65,536 groups of codes
// (losslessWithGroups), as a decoder that reads such a chunk as a stream starting at its name
// takes it, and its payload is a lossless stream of 2049 x 35 of one group. The larger stream
// starts with a palette of 17 colours whose codes and pixels are those 8 bytes and the smaller
// stream's header; the file runs on (zeros) to the end its chunk's size names, 11.6 MB.
inline QByteArray webpOfTwoStreams() {
  LosslessBits b;
  b.header(1024, 1024);
  b.put(1, 1);   // a transform:
  b.put(3, 2);   // colour indexing,
  b.put(16, 8);  // of 17 colours, no colour cache
  b.put(0, 1);
  // Green: two symbols, 1 and 0 (1 bit a pixel); the chunk's size ends in a zero byte.
  b.put(0b1011, 4);
  b.put(0, 8);
  // Red: two symbols, 5 and 0; its first bits are the small stream's signature, and from its
  // second symbol on the bits are also that stream's size (2049 x 35).
  b.put(0b111, 3);
  b.put(5, 8);
  b.put(0, 8);
  b.put(0b0001, 4);  // blue, alpha and distance: one symbol each
  b.put(0b0001, 4);
  b.put(0b0001, 4);
  // The palette: 17 pixels of 2 bits (green, red), zeros: the small stream's version and then no
  // transform, no colour cache and no meta codes.
  b.put(0, 17);
  b.put(0, 17);
  groupsAfterTransforms(b, 1024, 16);
  QByteArray stream = b.finished();
  uint32_t chunkSize = 0;
  for (int i = 0; i < 4; ++i) {
    chunkSize |= uint32_t(uint8_t(stream[4 + i])) << (8 * i);
  }
  stream.append(QByteArray(qsizetype(8 + chunkSize) - stream.size(), '\0'));
  const QByteArray body = QByteArray("WEBP") + stream;
  return QByteArray("RIFF") + le32(uint32_t(body.size())) + body;
}

// A still WebP of one lossless stream (losslessWithGroups).
inline QByteArray losslessWebp(const QByteArray& stream) {
  const QByteArray body = QByteArray("WEBP") + riffChunk("VP8L", stream);
  return QByteArray("RIFF") + le32(uint32_t(body.size())) + body;
}

// The VP8 chunk of a lossy WebP of `size` (quarters with alpha), without its alpha chunk; empty
// when the encoder wrote no alpha chunk before it.
inline QByteArray lossyImageChunk(QSize size) {
  const QByteArray chunks = webpImageChunks(webpWritten(quarters(size, true), false));
  if (!chunks.startsWith("ALPH")) {
    return {};
  }
  uint32_t alphaSize = 0;
  for (int i = 0; i < 4; ++i) {
    alphaSize |= uint32_t(uint8_t(chunks[4 + i])) << (8 * i);
  }
  return chunks.sliced(8 + alphaSize + (alphaSize & 1));
}

// The image chunks of a lossy WebP of `size` with two alpha chunks: one of a byte (raw, too short
// for any image), `between`, and one of compression method 1 (lossless, no filtering) holding a
// stream of 65,536 groups of codes (losslessWithGroups) of that size.
inline QByteArray lossyChunksWithTwoAlphas(QSize size, const QByteArray& between) {
  return riffChunk("ALPH", QByteArray(1, '\0')) + between +
         riffChunk("ALPH", QByteArray(1, '\1') + losslessWithGroups(size.width(), 16, false)) +
         lossyImageChunk(size);
}

// A still WebP of `size` with the extended header (alpha) and then `chunks`.
inline QByteArray extendedWebp(QSize size, const QByteArray& chunks) {
  const QByteArray vp8x = QByteArray(1, char(0x10)) + QByteArray(3, '\0') +
                          le24(uint32_t(size.width() - 1)) + le24(uint32_t(size.height() - 1));
  const QByteArray body = QByteArray("WEBP") + riffChunk("VP8X", vp8x) + chunks;
  return QByteArray("RIFF") + le32(uint32_t(body.size())) + body;
}

// A lossy WebP of `size` whose alpha chunk holds `stream`, a lossless stream without its header
// (losslessWithGroups) of that size: compression method 1 (lossless), no filtering.
inline QByteArray lossyWebpWithAlpha(QSize size, const QByteArray& stream) {
  const QByteArray image = lossyImageChunk(size);
  if (image.isEmpty()) {
    return {};
  }
  return extendedWebp(size, riffChunk("ALPH", QByteArray(1, '\1') + stream) + image);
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

// A progressive JPEG whose largest scan comes again and again before the end marker, as long as
// the whole stays within `bytes`.
inline QByteArray withLargestScanRepeated(const QByteArray& jpeg, qsizetype bytes) {
  const qsizetype end = jpeg.lastIndexOf("\xFF\xD9");
  QByteArray largest;
  for (qsizetype at = jpeg.indexOf("\xFF\xDA"); at >= 0;) {
    const qsizetype next = jpeg.indexOf("\xFF\xDA", at + 2);
    const QByteArray scan = jpeg.mid(at, (next < 0 ? end : next) - at);
    if (scan.size() > largest.size()) {
      largest = scan;
    }
    at = next;
  }
  QByteArray out = jpeg.left(end);
  while (out.size() + largest.size() + 2 <= bytes) {
    out += largest;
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

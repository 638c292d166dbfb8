#include "model/ArtDecoders.h"

#include "model/ArtImages.h"
#include "model/WebpLossless.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <optional>

#include <QTransform>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace ombrix {

namespace {

QSize fitted(QSize size, int px) {
  if (size.width() <= px && size.height() <= px) {
    return size;
  }
  return size.scaled(px, px, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The final step of both decoders: scaled to `target` (JPEG's DCT scaling lands between it and
// twice it), with the display pixel ratio of a plain image.
QImage finished(QImage image, QSize target) {
  if (image.size() != target) {
    image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  if (image.format() == QImage::Format_RGBX8888) {
    image.convertTo(QImage::Format_RGB32);
  }
  image.setDevicePixelRatio(1);
  return image;
}

// ---- JPEG

uint32_t readU16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t(p[0]) << 8) | p[1] : (uint32_t(p[1]) << 8) | p[0];
}

uint32_t readU32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (readU16(p, true) << 16) | readU16(p + 2, true)
                   : (readU16(p + 2, false) << 16) | readU16(p, false);
}

// The orientation tag (1-8) of an EXIF block ("Exif\0\0" and a TIFF header); 1 when absent.
int exifOrientation(const uint8_t* data, std::size_t size) {
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) {
    return 1;
  }
  const uint8_t* tiff = data + 6;
  const std::size_t n = size - 6;
  const bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
  if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I')) {
    return 1;
  }
  const std::size_t ifd = readU32(tiff + 4, bigEndian);
  if (ifd > n - 2 || n < 2) {
    return 1;
  }
  const std::size_t entries = readU16(tiff + ifd, bigEndian);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t at = ifd + 2 + i * 12;
    if (at + 12 > n) {
      break;
    }
    if (readU16(tiff + at, bigEndian) == 0x0112) {
      const uint32_t value = readU16(tiff + at + 8, bigEndian);
      return value >= 1 && value <= 8 ? int(value) : 1;
    }
  }
  return 1;
}

// The orientation of the first EXIF segment before the image data. Walked here rather than saved
// by libjpeg, which would keep every APP1 segment, however many there are.
int jpegOrientation(QByteArrayView bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t n = std::size_t(bytes.size());
  std::size_t i = 2;
  while (i + 4 <= n && b[i] == 0xFF) {
    const uint8_t marker = b[i + 1];
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) {
      break;
    }
    const std::size_t length = readU16(b + i + 2, true);
    if (length < 2 || i + 2 + length > n) {
      break;
    }
    if (marker == 0xE1 && length >= 8 && std::memcmp(b + i + 4, "Exif", 4) == 0) {
      return exifOrientation(b + i + 4, length - 2);
    }
    i += 2 + length;
  }
  return 1;
}

// EXIF orientations as the mirroring and quarter turn that show the image upright.
QImage upright(QImage image, int orientation) {
  const bool mirror = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
  const bool flip = orientation == 3 || orientation == 4 || orientation == 5 || orientation == 8;
  if (mirror || flip) {
    image = image.mirrored(mirror, flip);
  }
  if (orientation >= 5) {
    image = image.transformed(QTransform().rotate(90));
  }
  return image;
}

struct JpegError {
  jpeg_error_mgr mgr;  // first: libjpeg hands this back as cinfo->err
  std::jmp_buf jump;
};

struct JpegProgress {
  jpeg_progress_mgr mgr;  // first: libjpeg hands this back as cinfo->progress
  int scans = 0;
  int limit = kArtJpegScanLimit;
  // All the bytes, and where the first scan starts in them (-1 until the header is read).
  qsizetype total = 0;
  qsizetype scanStart = -1;
  qsizetype scanBytes = 0;
};

[[noreturn]] void jpegFailed(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// The entropy-coded bytes the decoder has taken in since its first scan began.
qsizetype scanBytesRead(const JpegProgress& progress, const jpeg_source_mgr& source) {
  return progress.total - qsizetype(source.bytes_in_buffer) - progress.scanStart;
}

// Called between input rows: past the scan limit, or past the scan data it may read, the decoder
// stops as on an error.
void jpegProgress(j_common_ptr cinfo) {
  const auto* decoder = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
  progress->scans = decoder->input_scan_number;
  if (progress->scanStart >= 0) {
    progress->scanBytes = scanBytesRead(*progress, *decoder->src);
  }
  if (decoder->input_scan_number > progress->limit || progress->scanBytes > kArtJpegScanBytes) {
    cinfo->err->error_exit(cinfo);
  }
}

// Everything with a destructor lives here, outside the frames that libjpeg's errors jump over.
struct JpegSession {
  jpeg_decompress_struct cinfo{};
  JpegError error{};
  JpegProgress progress{};
  QSize stored;
  QImage image;
  std::vector<uint8_t> row;
};

// The smallest M of libjpeg's M/8 scalings that keeps the longest side at least `px`.
unsigned int scaleEighths(const jpeg_decompress_struct& cinfo, int px) {
  const uint64_t longest = std::max(cinfo.image_width, cinfo.image_height);
  for (unsigned int m = 1; m < 8; ++m) {
    if (longest * m >= uint64_t(px) * 8) {
      return m;
    }
  }
  return 8;
}

// Decodes into session.image; returns false for an image it refuses. Holds nothing that needs
// destroying: a libjpeg error jumps straight out of it.
bool readJpeg(JpegSession& s, QByteArrayView bytes, int px) {
  jpeg_decompress_struct& cinfo = s.cinfo;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    return false;
  }
  // Several times Huffman's time a byte, and not what cover art is written with.
  if (cinfo.arith_code) {
    return false;
  }
  s.progress.total = bytes.size();
  s.progress.scanStart = bytes.size() - qsizetype(cinfo.src->bytes_in_buffer);
  if (cinfo.image_width == 0 || cinfo.image_height == 0 ||
      int64_t(cinfo.image_width) * cinfo.image_height > kArtPixelBudget) {
    return false;
  }
  s.stored = QSize(int(cinfo.image_width), int(cinfo.image_height));
  s.progress.limit = artJpegScanLimit(int64_t(cinfo.image_width) * cinfo.image_height);
  cinfo.scale_num = scaleEighths(cinfo, px);
  cinfo.scale_denom = 8;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
  cinfo.dct_method = JDCT_ISLOW;
  if (!jpeg_start_decompress(&cinfo)) {
    return false;
  }
  if (cinfo.output_components != 4) {
    return false;
  }
  s.image = QImage(int(cinfo.output_width), int(cinfo.output_height),
                   cmyk ? QImage::Format_RGB32 : QImage::Format_RGBX8888);
  if (s.image.isNull()) {
    return false;
  }
  s.row.resize(std::size_t(cinfo.output_width) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = int(cinfo.output_scanline);
    JSAMPROW target = cmyk ? s.row.data() : s.image.scanLine(y);
    if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) {
      return false;
    }
    if (cmyk) {
      // Adobe's inverted CMYK, as its applications write it.
      auto* out = reinterpret_cast<QRgb*>(s.image.scanLine(y));
      const uint8_t* in = s.row.data();
      for (JDIMENSION x = 0; x < cinfo.output_width; ++x, in += 4) {
        const int k = in[3];
        out[x] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

// ---- PNG

// libpng's allocations go through here: each block carries its size, and the decoder may hold
// at most kArtDecoderBytes at once.
struct PngMemory {
  qsizetype held = 0;
  qsizetype peak = 0;
};

constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

png_voidp pngAllocate(png_structp png, png_alloc_size_t size) {
  auto* memory = static_cast<PngMemory*>(png_get_mem_ptr(png));
  if (size > std::size_t(kArtDecoderBytes) || memory->held + qsizetype(size) > kArtDecoderBytes) {
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(std::malloc(size + kBlockHeader));
  if (block == nullptr) {
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  memory->held += qsizetype(size);
  memory->peak = std::max(memory->peak, memory->held);
  return block + kBlockHeader;
}

void pngFree(png_structp png, png_voidp pointer) {
  if (pointer == nullptr) {
    return;
  }
  auto* block = static_cast<uint8_t*>(pointer) - kBlockHeader;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  static_cast<PngMemory*>(png_get_mem_ptr(png))->held -= qsizetype(size);
  std::free(block);
}

struct PngInput {
  QByteArrayView bytes;
  qsizetype at = 0;
};

void pngRead(png_structp png, png_bytep out, std::size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (qsizetype(length) > input->bytes.size() - input->at) {
    png_error(png, "ends early");
  }
  std::memcpy(out, input->bytes.data() + input->at, length);
  input->at += qsizetype(length);
}

[[noreturn]] void pngFailed(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void pngQuiet(png_structp, png_const_charp) {}

// Each source pixel adds its premultiplied colour to the target pixel it falls in; the target is
// the size shown, so a box filter over any number of rows and passes costs that much memory.
// 32-bit sums suffice: no image has more than kArtPixelBudget pixels of at most 255.
struct PngSession {
  PngMemory memory;
  PngInput input;
  png_structp png = nullptr;
  png_infop info = nullptr;
  QSize target;
  std::vector<uint32_t> sums;
  std::vector<uint32_t> counts;
  std::vector<uint8_t> row;
  std::vector<int> column;
  bool alpha = false;
};

bool readPng(PngSession& s, int px) {
  png_structp png = s.png;
  png_infop info = s.info;
  png_set_read_fn(png, &s.input, pngRead);
  png_set_user_limits(png, 65535, 65535);
  png_set_chunk_cache_max(png, 16);
  png_set_chunk_malloc_max(png, 1 << 20);
  // Text, profiles, EXIF and the rest are skipped without being inflated; only the chunks that
  // make the pixels are read.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colour = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (width == 0 || height == 0 || int64_t(width) * height > kArtPixelBudget) {
    return false;
  }
  s.alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t(width) * 4) {
    return false;
  }

  s.target = fitted(QSize(int(width), int(height)), px);
  const auto cells = std::size_t(s.target.width()) * std::size_t(s.target.height());
  s.sums.assign(cells * 4, 0);
  s.counts.assign(cells, 0);
  s.row.resize(std::size_t(width) * 4);
  s.column.resize(width);
  const int passes = interlace == PNG_INTERLACE_ADAM7 ? 7 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const png_uint_32 cols = passes == 1 ? width : PNG_PASS_COLS(width, pass);
    const png_uint_32 rows = passes == 1 ? height : PNG_PASS_ROWS(height, pass);
    if (cols == 0 || rows == 0) {
      continue;  // libpng skips an empty pass too
    }
    for (png_uint_32 x = 0; x < cols; ++x) {
      const png_uint_32 source = passes == 1 ? x : PNG_COL_FROM_PASS_COL(x, pass);
      s.column[x] = int(uint64_t(source) * uint64_t(s.target.width()) / width);
    }
    for (png_uint_32 y = 0; y < rows; ++y) {
      png_read_row(png, s.row.data(), nullptr);
      const png_uint_32 source = passes == 1 ? y : PNG_ROW_FROM_PASS_ROW(y, pass);
      const auto line = std::size_t(uint64_t(source) * uint64_t(s.target.height()) / height);
      uint32_t* sums = s.sums.data() + line * std::size_t(s.target.width()) * 4;
      uint32_t* counts = s.counts.data() + line * std::size_t(s.target.width());
      const uint8_t* in = s.row.data();
      for (png_uint_32 x = 0; x < cols; ++x, in += 4) {
        const auto cell = std::size_t(s.column[x]);
        const uint32_t a = in[3];
        sums[cell * 4] += in[0] * a / 255;
        sums[cell * 4 + 1] += in[1] * a / 255;
        sums[cell * 4 + 2] += in[2] * a / 255;
        sums[cell * 4 + 3] += a;
        ++counts[cell];
      }
    }
  }
  png_read_end(png, nullptr);
  return true;
}

QImage pngImage(const PngSession& s) {
  QImage image(s.target, s.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (image.isNull()) {
    return {};
  }
  for (int y = 0; y < image.height(); ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const std::size_t cell = std::size_t(y) * std::size_t(image.width()) + std::size_t(x);
      const uint32_t n = std::max<uint32_t>(s.counts[cell], 1);
      const uint32_t* sum = s.sums.data() + cell * 4;
      out[x] = qRgba(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n), int(sum[3] / n));
    }
  }
  return image;
}

// ---- WebP

struct RiffChunk {
  QByteArrayView name;
  qsizetype start = 0;  // of its header
  QByteArrayView payload;
  qsizetype next = 0;  // where the chunk after it starts (payloads are padded to even lengths)
};

// The chunk at `i` of `b` if it lies within `end`.
std::optional<RiffChunk> riffChunkAt(QByteArrayView b, qsizetype i, qsizetype end) {
  if (i < 0 || i + 8 > end) {
    return std::nullopt;
  }
  const qsizetype size = readU32(reinterpret_cast<const uint8_t*>(b.data()) + i + 4, false);
  if (size > end - i - 8) {
    return std::nullopt;
  }
  return RiffChunk{b.sliced(i, 4), i, b.sliced(i + 8, size), i + 8 + size + (size & 1)};
}

// What libwebp is handed: the chunks read here and nothing else, rebuilt as a stream of their own
// (its alpha chunk, if any, and then its VP8 chunk; or its VP8L chunk), which libwebp decodes as
// a still. Of a file with the extended header, the chunks of its image; of an animation, those of
// its first frame, at the frame's size: decoding the animation instead would compose every frame
// on a canvas as large as its header claims, and its demuxer indexes every frame first; a cover
// shows the first frame. A file in the simple format must begin with its image chunk: libwebp
// reads any other first chunk as an image stream starting at the chunk's name.
struct WebpImage {
  QByteArray bytes;           // the stream for libwebp: a view of the file where its chunks lie
                              // side by side there, else a copy of them
  QByteArrayView image;       // its VP8 or VP8L chunk's payload
  bool alpha = false;         // a lossy image with an alpha chunk (the first, where there are
                              // several: the others are not handed on)
  QByteArrayView alphaChunk;  // that chunk's payload
};

// The bytes of `chunk` as a RIFF chunk: its header, its payload and the padding to an even
// length.
QByteArrayView chunkBytes(QByteArrayView scope, const RiffChunk& chunk) {
  return scope.sliced(chunk.start, 8 + chunk.payload.size());
}

WebpImage webpStream(QByteArrayView scope, const std::optional<RiffChunk>& alpha,
                     const RiffChunk& image) {
  WebpImage out;
  out.image = image.payload;
  const QByteArrayView imageBytes = chunkBytes(scope, image);
  if (!alpha) {
    out.bytes = QByteArray::fromRawData(imageBytes.data(), imageBytes.size());
    return out;
  }
  out.alpha = true;
  out.alphaChunk = alpha->payload;
  if (alpha->next == image.start) {
    const QByteArrayView both =
        scope.sliced(alpha->start, image.start + imageBytes.size() - alpha->start);
    out.bytes = QByteArray::fromRawData(both.data(), both.size());
    return out;
  }
  out.bytes = chunkBytes(scope, *alpha).toByteArray();
  if (alpha->payload.size() % 2 != 0) {
    out.bytes += '\0';
  }
  out.bytes += imageBytes;
  return out;
}

std::optional<WebpImage> webpImage(QByteArrayView b) {
  if (b.size() < 12) {
    return std::nullopt;
  }
  const qsizetype end = std::min(
      b.size(), 8 + qsizetype(readU32(reinterpret_cast<const uint8_t*>(b.data()) + 4, false)));
  const std::optional<RiffChunk> header = riffChunkAt(b, 12, end);
  if (!header) {
    return std::nullopt;
  }
  if (header->name == QByteArrayView("VP8 ") || header->name == QByteArrayView("VP8L")) {
    return webpStream(b, std::nullopt, *header);  // the simple format: one image chunk
  }
  if (header->name != QByteArrayView("VP8X")) {
    return std::nullopt;
  }
  const bool animated = !header->payload.isEmpty() && (uint8_t(header->payload[0]) & 0x02) != 0;
  // Where the image's chunks are: after the VP8X chunk, or inside the first frame after its
  // header (offset and size less one, 24 bits each, duration and flags).
  QByteArrayView scope = b.first(end);
  qsizetype from = header->next;
  if (animated) {
    std::optional<RiffChunk> frame = riffChunkAt(b, header->next, end);
    while (frame && frame->name != QByteArrayView("ANMF")) {
      frame = riffChunkAt(b, frame->next, end);
    }
    if (!frame || frame->payload.size() < 16) {
      return std::nullopt;
    }
    scope = frame->payload;
    from = 16;
  }
  std::optional<RiffChunk> alpha;
  for (std::optional<RiffChunk> part = riffChunkAt(scope, from, scope.size()); part;
       part = riffChunkAt(scope, part->next, scope.size())) {
    if (part->name == QByteArrayView("ALPH") && !alpha) {
      alpha = part;
    } else if (part->name == QByteArrayView("VP8 ")) {
      return webpStream(scope, alpha, *part);
    } else if (part->name == QByteArrayView("VP8L")) {
      return webpStream(scope, std::nullopt, *part);
    }
  }
  return std::nullopt;
}

// What libwebp holds at most while it decodes, beyond the size shown: a lossless image whole as
// ARGB (4 bytes a pixel) with its transform and entropy images (a quarter byte a pixel each at
// most) and the tables of every group of prefix codes its entropy image names; a lossy one a few
// rows, and with an alpha chunk the whole alpha plane (a byte a pixel), and for a compressed one
// its lossless image whole as ARGB with a row cache of 17 rows and the tables of its codes. Null
// where the lossless stream is malformed, which libwebp would refuse too. The stream is read only
// once the pixels fit, so that reading it costs little next to the decode.
std::optional<int64_t> webpDecoderBytes(QSize size, bool lossless, const WebpImage& image) {
  const int64_t pixels = int64_t(size.width()) * size.height();
  if (!lossless && !image.alpha) {
    return 0;
  }
  // The header byte's low two bits: 0 raw, 1 lossless; libwebp refuses the others.
  const int alphaMethod = image.alphaChunk.isEmpty() ? -1 : uint8_t(image.alphaChunk[0]) & 3;
  if (!lossless && alphaMethod != 1) {
    return pixels;
  }
  const int64_t held = lossless ? pixels * 5 : pixels + 4 * (pixels + 17 * int64_t(size.width()));
  if (held > kArtDecoderBytes) {
    return held;
  }
  const std::optional<WebpLosslessCodes> codes =
      lossless ? readWebpLossless(image.image, pixels)
               : readWebpLosslessAlpha(image.alphaChunk.sliced(1), size.width(), size.height());
  if (!codes) {
    return std::nullopt;
  }
  return held + webpLosslessTableBytes(*codes);
}

// libwebp's sample orders that are QImage's 32-bit formats on this machine.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr WEBP_CSP_MODE kWebpPremultiplied = MODE_bgrA;
constexpr WEBP_CSP_MODE kWebpOpaque = MODE_BGRA;
#else
constexpr WEBP_CSP_MODE kWebpPremultiplied = MODE_Argb;
constexpr WEBP_CSP_MODE kWebpOpaque = MODE_ARGB;
#endif

}  // namespace

int artJpegScanLimit(int64_t pixels) {
  const int64_t byWork = pixels > 0 ? kArtJpegScanWork / pixels : kArtJpegScanLimit;
  return int(std::clamp<int64_t>(byWork, kArtJpegMinScanLimit, kArtJpegScanLimit));
}

QImage decodeJpegArt(QByteArrayView bytes, int px, ArtDecodeReport* report) {
  JpegSession s;
  s.cinfo.err = jpeg_std_error(&s.error.mgr);
  s.error.mgr.error_exit = jpegFailed;
  s.error.mgr.emit_message = jpegQuiet;
  s.progress.mgr.progress_monitor = jpegProgress;
  volatile bool read = false;
  if (setjmp(s.error.jump) == 0) {
    jpeg_CreateDecompress(&s.cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    s.cinfo.progress = &s.progress.mgr;
    s.cinfo.mem->max_memory_to_use = long(kArtDecoderBytes);
    read = readJpeg(s, bytes, px);
  }
  if (s.progress.scanStart >= 0 && s.cinfo.src != nullptr) {
    s.progress.scanBytes = scanBytesRead(s.progress, *s.cinfo.src);
  }
  jpeg_destroy_decompress(&s.cinfo);
  if (report != nullptr) {
    report->scans = s.progress.scans;
    report->scanBytes = s.progress.scanBytes;
    report->decodedSize = read ? s.image.size() : QSize();
  }
  if (!read) {
    return {};
  }
  return upright(finished(std::move(s.image), fitted(s.stored, px)), jpegOrientation(bytes));
}

QImage decodePngArt(QByteArrayView bytes, int px, ArtDecodeReport* report) {
  PngSession s;
  s.input.bytes = bytes;
  s.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngQuiet, &s.memory,
                                   pngAllocate, pngFree);
  if (s.png == nullptr) {
    return {};
  }
  volatile bool read = false;
  if (setjmp(png_jmpbuf(s.png)) == 0) {
    s.info = png_create_info_struct(s.png);
    read = s.info != nullptr && readPng(s, px);
  }
  png_destroy_read_struct(&s.png, &s.info, nullptr);
  if (report != nullptr) {
    report->peakDecoderBytes = s.memory.peak;
    report->decodedSize = read ? s.target : QSize();
  }
  return read ? finished(pngImage(s), s.target) : QImage();
}

QImage decodeWebpArt(QByteArrayView bytes, int px, ArtDecodeReport* report) {
  const std::optional<WebpImage> webp = webpImage(bytes);
  if (!webp) {
    return {};
  }
  const auto* data = reinterpret_cast<const uint8_t*>(webp->bytes.data());
  const auto size = std::size_t(webp->bytes.size());
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config) ||
      WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) {
    return {};
  }
  const WebPBitstreamFeatures& features = config.input;
  const int64_t pixels = int64_t(features.width) * features.height;
  const bool lossless = features.format == 2;
  const QSize stored(features.width, features.height);
  if (features.has_animation || features.width <= 0 || features.height <= 0 ||
      pixels > kArtPixelBudget || (!lossless && webp->image.size() > kArtWebpLossyBytes)) {
    return {};
  }
  const std::optional<int64_t> held = webpDecoderBytes(stored, lossless, *webp);
  if (!held || *held > kArtDecoderBytes) {
    return {};
  }
  const QSize target = fitted(stored, px);
  // Into an image of the size shown, which libwebp fills row by row as it scales.
  QImage image(target,
               features.has_alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  if (image.isNull()) {
    return {};
  }
  config.options.use_scaling = target != stored ? 1 : 0;
  config.options.scaled_width = target.width();
  config.options.scaled_height = target.height();
  config.output.colorspace = features.has_alpha ? kWebpPremultiplied : kWebpOpaque;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.bits();
  config.output.u.RGBA.stride = int(image.bytesPerLine());
  config.output.u.RGBA.size = std::size_t(image.sizeInBytes());
  const bool read = WebPDecode(data, size, &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);  // frees nothing of the image: its memory is ours
  if (report != nullptr) {
    report->decodedSize = read ? target : QSize();
  }
  if (!read) {
    return {};
  }
  image.setDevicePixelRatio(1);
  return image;
}

}  // namespace ombrix

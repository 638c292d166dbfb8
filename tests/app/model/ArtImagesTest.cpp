#include "model/ArtImages.h"

#include <sys/resource.h>

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "model/ArtDecoders.h"
#include "support/ArtFixtures.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

TEST(ArtImagesTest, BucketFromTwiceThePointsWithTheFractionDropped) {
  const std::vector<std::pair<double, int>> cases = {
      {0, 96},
      {40, 96},
      {48, 96},
      {48.4, 96},
      {48.5, 256},
      {128, 256},
      {128.4, 256},
      {128.5, 640},
      {1000, 640},
      {-5, 96},
      {std::numeric_limits<double>::infinity(), 640},
      {std::nan(""), 96},
  };
  for (const auto& [points, px] : cases) {
    EXPECT_EQ(artBucket(points), px) << points;
  }
  EXPECT_EQ(artImageKey(artBucket(40), u"http://10.0.0.5:1400/getaa?u=x"_s),
            u"96|http://10.0.0.5:1400/getaa?u=x"_s);
}

QByteArray pngOf(const QSize& size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::green);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
         std::abs(a.blue() - b.blue()) < 40;
}

// The fixture is stored 200x100, red on the left and blue on the right, with EXIF orientation 6
// (rotate 90 degrees clockwise to show): upright it is 100x200, red on top and blue below.
TEST(ArtImagesTest, DecodesARotatedJpegUprightWithinTheBucket) {
  QFile file(QStringLiteral(OMBRIX_SOURCE_DIR "/tests/data/art-exif-rotated.jpg"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The bytes as the core hands them over; decoding runs off the GUI thread in the app, so it
  // does here.
  const QByteArray read = file.readAll();
  const std::vector<uint8_t> bytes(read.begin(), read.end());
  const QImage image = QtConcurrent::run([&bytes] { return decodeArt(bytes, 96); }).result();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(48, 96));
  EXPECT_TRUE(near(image.pixelColor(24, 10), Qt::red))
      << image.pixelColor(24, 10).name().toStdString();
  EXPECT_TRUE(near(image.pixelColor(24, 85), Qt::blue))
      << image.pixelColor(24, 85).name().toStdString();
}

TEST(ArtImagesTest, ScalesDownToTheLongestSideAndNeverUp) {
  struct Case {
    QSize stored;
    int px;
    QSize decoded;
  };
  const std::vector<Case> cases = {
      {{1000, 500}, 256, {256, 128}}, {{300, 900}, 96, {32, 96}}, {{640, 640}, 640, {640, 640}},
      {{20, 10}, 96, {20, 10}},       {{5000, 1}, 96, {96, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored.width() << "x" << c.stored.height());
    EXPECT_EQ(decodeArt(pngOf(c.stored), c.px).size(), c.decoded);
  }
}

// ---- hostile images

using artfixtures::gifClaiming;
using artfixtures::noise;
using artfixtures::withRepeatedLastScan;
using artfixtures::withTextChunks;

QByteArray encode(const QImage& image, const char* format, bool progressive = false) {
  QByteArray bytes = artfixtures::encoded(image, format, progressive);
  EXPECT_FALSE(bytes.isEmpty()) << format;
  return bytes;
}

void putBe16(QByteArray& b, qsizetype at, int v) {
  b[at] = char((v >> 8) & 0xFF);
  b[at + 1] = char(v & 0xFF);
}
void putLe16(QByteArray& b, qsizetype at, int v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}
void putLe32(QByteArray& b, qsizetype at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = char((v >> (8 * i)) & 0xFF);
  }
}
void putBe32(QByteArray& b, qsizetype at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = char((v >> (8 * (3 - i))) & 0xFF);
  }
}

// A JPEG whose frame header claims another size (the scan data stays that of the real image).
QByteArray jpegClaiming(int width, int height, bool progressive) {
  QByteArray b = encode(noise({64, 64}), "jpeg", progressive);
  const qsizetype sof = b.indexOf(progressive ? "\xFF\xC2" : "\xFF\xC0");
  EXPECT_GT(sof, 0);
  putBe16(b, sof + 5, height);
  putBe16(b, sof + 7, width);
  return b;
}

// A PNG whose IHDR claims another size, with a valid checksum.
QByteArray pngClaiming(int width, int height) {
  QByteArray b = encode(noise({16, 16}), "png");
  putBe32(b, 16, uint32_t(width));
  putBe32(b, 20, uint32_t(height));
  putBe32(b, 29, artfixtures::crc32(b.mid(12, 17)));
  return b;
}

QByteArray bmpClaiming(int width, int height) {
  QByteArray b = encode(noise({16, 16}), "bmp");
  putLe32(b, 18, uint32_t(width));
  putLe32(b, 22, uint32_t(height));
  return b;
}

// A lossy WebP whose VP8 frame claims another size (14 bits a side at most).
QByteArray webpClaiming(int width, int height) {
  QByteArray b = encode(noise({16, 16}), "webp");
  EXPECT_EQ(b.mid(12, 4), QByteArray("VP8 "));
  putLe16(b, 26, width);
  putLe16(b, 28, height);
  return b;
}

// An animated WebP of one 1x1 frame on a canvas of `canvas`.
QByteArray webpOnCanvas(QSize canvas) {
  QImage pixel(1, 1, QImage::Format_RGB32);
  pixel.fill(Qt::red);
  return artfixtures::animatedWebp(canvas,
                                   {{{1, 1}, artfixtures::webpImageChunks(encode(pixel, "webp"))}});
}

long peakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Each hostile image is refused before it is decoded, or decoded within the budget; the process's
// peak memory stays within a few tens of MB across all of them.
TEST(ArtImagesTest, HostileImagesAreRefusedOrDecodedWithinTheBudget) {
  const QByteArray jpeg = encode(noise({300, 200}), "jpeg");
  const QByteArray progressive = encode(noise({300, 200}), "jpeg", true);
  const QByteArray png = encode(noise({300, 200}), "png");
  const QByteArray gif = gifClaiming(1, 1);
  const QByteArray bmp = encode(noise({300, 200}), "bmp");
  const QByteArray webp = encode(noise({300, 200}), "webp");
  struct Case {
    const char* name;
    QByteArray bytes;
    QSize decoded;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"progressive JPEG claiming 16000x16000", jpegClaiming(16000, 16000, true), {}},
      {"progressive JPEG claiming 46000x46000", jpegClaiming(46000, 46000, true), {}},
      {"baseline JPEG claiming 8000x8000", jpegClaiming(8000, 8000, false), {}},
      {"PNG claiming 30000x30000", pngClaiming(30000, 30000), {}},
      {"PNG claiming 4000x4000", pngClaiming(4000, 4000), {}},
      {"GIF claiming 65535x65535", gifClaiming(65535, 65535), {}},
      {"BMP claiming 30000x30000", bmpClaiming(30000, 30000), {}},
      {"WebP claiming 16383x16383", webpClaiming(16383, 16383), {}},
      {"SVG",
       QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='16000' height='16000'>"
                  "<rect width='16000' height='16000'/></svg>"),
       {}},
      {"TIFF", encode(noise({20, 20}), "tiff"), {}},
      {"XPM", encode(noise({20, 20}), "xpm"), {}},
      {"ICO", encode(noise({20, 20}), "ico"), {}},
      {"truncated JPEG", jpeg.left(jpeg.size() / 2), {}},
      {"truncated progressive JPEG", progressive.left(progressive.size() * 2 / 3), {}},
      {"JPEG without its end marker", jpeg.left(jpeg.size() - 2), {}},
      {"truncated PNG", png.left(png.size() / 2), {}},
      {"PNG without IEND", png.left(png.size() - 12), {}},
      {"truncated GIF", gif.left(gif.size() - 4), {}},
      {"truncated BMP", bmp.left(bmp.size() / 2), {}},
      {"truncated WebP", webp.left(webp.size() / 2), {}},
      {"JPEG", jpeg, {96, 64}},
      {"progressive JPEG", progressive, {96, 64}},
      {"PNG", png, {96, 64}},
      {"GIF", gif, {1, 1}},
      {"BMP", bmp, {96, 64}},
      {"WebP", webp, {96, 64}},
      {"animated WebP on a 2000x2000 canvas with one 1x1 frame",
       webpOnCanvas({2000, 2000}),
       {1, 1}},
      {"animated WebP without a frame", artfixtures::animatedWebp({300, 200}, {}), {}},
      {"JPEG with bytes after its end", jpeg + QByteArray(100, '\0'), {96, 64}},
      {"arithmetic-coded JPEG",
       artfixtures::jpegWritten(noise({300, 200}), {.arithmetic = true}),
       {}},
      {"progressive arithmetic-coded JPEG",
       artfixtures::jpegWritten(noise({300, 200}), {.arithmetic = true, .progressive = true}),
       {}},
      {"full-colour JPEG by libjpeg-turbo",
       artfixtures::jpegWritten(noise({300, 200}), {.fullColour = true}),
       {96, 64}},
      {"a large real JPEG (4000x3000)", encode(noise({4000, 3000}), "jpeg"), {96, 72}},
  };
  const long before = peakRssKb();
  for (const Case& c : cases) {
    const QImage image = decodeArt(c.bytes, 96);
    EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.decoded) << c.name;
  }
  const long grownMb = (peakRssKb() - before) / 1024;
  EXPECT_LT(grownMb, 100) << "peak memory grew by " << grownMb << " MB";
}

// ---- what the decoders are asked

// A repeated last scan stops the JPEG decoder at its scan limit; a real progressive image, with
// its ten or so scans, reads. Large images get fewer scans: scans times pixels is bounded.
TEST(ArtImagesTest, AProgressiveJpegPastTheScanLimitIsRefused) {
  EXPECT_EQ(artJpegScanLimit(300 * 200), kArtJpegScanLimit);
  EXPECT_EQ(artJpegScanLimit(6'000'000), kArtJpegScanLimit);
  EXPECT_EQ(artJpegScanLimit(8'000'000), 24);
  EXPECT_EQ(artJpegScanLimit(kArtPixelBudget), kArtJpegMinScanLimit);

  const QByteArray progressive = encode(noise({300, 200}), "jpeg", true);
  ArtDecodeReport report;
  EXPECT_EQ(decodeArt(progressive, 96, &report).size(), QSize(96, 64));
  EXPECT_LE(report.scans, 12);

  for (const int copies : {kArtJpegScanLimit, 400}) {
    ArtDecodeReport hostile;
    EXPECT_TRUE(decodeArt(withRepeatedLastScan(progressive, copies), 96, &hostile).isNull())
        << copies;
    EXPECT_EQ(hostile.scans, kArtJpegScanLimit + 1) << copies;
  }

  // At the pixel budget, the 17th scan stops it.
  QImage plain(4000, 3000, QImage::Format_RGB32);
  plain.fill(Qt::darkCyan);
  const QByteArray large = encode(plain, "jpeg", true);
  ArtDecodeReport whole;
  EXPECT_EQ(decodeArt(large, 96, &whole).size(), QSize(96, 72));
  ArtDecodeReport repeated;
  EXPECT_TRUE(decodeArt(withRepeatedLastScan(large, 8), 96, &repeated).isNull());
  EXPECT_EQ(repeated.scans, kArtJpegMinScanLimit + 1);
}

// Dense scans cost time by the byte, whatever their number: the decoder stops once it has read
// kArtJpegScanBytes of them, well before the end of a file that goes on past them (within the
// scan it was reading: the largest here has 2 MB).
TEST(ArtImagesTest, AJpegStopsAtItsScanBytes) {
  const QByteArray progressive = artfixtures::jpegWritten(artfixtures::randomNoise({2000, 1500}),
                                                          {.quality = 100, .progressive = true});
  const QByteArray repeated =
      artfixtures::withLargestScanRepeated(progressive, kArtJpegScanBytes + (4 << 20));
  ArtDecodeReport report;
  EXPECT_TRUE(decodeArt(repeated, 96, &report).isNull());
  EXPECT_LE(report.scans, artJpegScanLimit(2000 * 1500)) << "stopped by its scans instead";
  EXPECT_GT(report.scanBytes, kArtJpegScanBytes);
  EXPECT_LT(report.scanBytes, kArtJpegScanBytes + (5 << 19));

  ArtDecodeReport whole;
  EXPECT_EQ(decodeArt(progressive, 96, &whole).size(), QSize(96, 72));
  EXPECT_GT(whole.scanBytes, progressive.size() * 9 / 10);
}

// JPEG is decoded at the smallest DCT scale (M/8) that still covers the size shown.
TEST(ArtImagesTest, AJpegIsDecodedAtTheScaleShown) {
  struct Case {
    QSize stored;
    int px;
    QSize decoded;  // by the decoder, before the final scaling
    QSize shown;
  };
  const std::vector<Case> cases = {
      {{4000, 3000}, 96, {500, 375}, {96, 72}},
      {{4000, 3000}, 640, {1000, 750}, {640, 480}},
      {{1000, 1000}, 256, {375, 375}, {256, 256}},
      {{300, 200}, 640, {300, 200}, {300, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.stored.width() << "x" << c.stored.height() << " at " << c.px);
    ArtDecodeReport report;
    EXPECT_EQ(decodeArt(encode(noise(c.stored), "jpeg"), c.px, &report).size(), c.shown);
    EXPECT_EQ(report.decodedSize, c.decoded);
  }
}

// PNGs that Qt's reader holds whole (16 bits a channel, interlaced) or inflates chunk by chunk
// (text) are read row by row into the size shown: the decoder holds a few rows, never the image,
// and never inflates text.
TEST(ArtImagesTest, APngIsReadRowByRowWithoutItsText) {
  const QImage picture = noise({1000, 800});
  QImage deep = picture.convertToFormat(QImage::Format_RGBA64);
  const struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"8-bit", encode(picture, "png")},
      {"16-bit", encode(deep, "png")},
      {"interlaced", artfixtures::pngWritten(picture, 8, true)},
      {"with 64 text chunks of 1 MB each", withTextChunks(encode(picture, "png"), 64, 1 << 20)},
  };
  const QImage expected = decodeArt(encode(picture, "png"), 256);
  const QSize shown = QSize(1000, 800).scaled(256, 256, Qt::KeepAspectRatio);
  ASSERT_EQ(expected.size(), shown);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArtDecodeReport report;
    const QImage image = decodeArt(c.bytes, 256, &report);
    ASSERT_EQ(image.size(), shown);
    EXPECT_EQ(report.decodedSize, shown);
    // The whole image would be 3.2 MB at 8 bits, 6.4 MB at 16; a text chunk 1 MB.
    EXPECT_LT(report.peakDecoderBytes, 512 * 1024);
    EXPECT_GT(report.peakDecoderBytes, 0);
    // Every layout gives the same pixels.
    EXPECT_TRUE(near(image.pixelColor(10, 10), expected.pixelColor(10, 10)));
    EXPECT_TRUE(near(image.pixelColor(200, 150), expected.pixelColor(200, 150)));
  }
}

// The box filter averages the pixels of every interlace pass into their own target pixel.
TEST(ArtImagesTest, InterlacedAndPlainPngsGiveTheSameImage) {
  QImage quarters(64, 48, QImage::Format_ARGB32);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      quarters.setPixelColor(x, y,
                             x < 32 ? (y < 24 ? Qt::red : Qt::green)
                                    : (y < 24 ? QColor(Qt::blue) : QColor(0, 0, 0, 0)));
    }
  }
  for (const int px : {96, 16}) {
    const QImage plain = decodeArt(artfixtures::pngWritten(quarters, 8, false), px);
    const QImage interlaced = decodeArt(artfixtures::pngWritten(quarters, 8, true), px);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain, interlaced) << px;
    EXPECT_TRUE(plain.hasAlphaChannel());
    EXPECT_EQ(plain.pixelColor(1, 1), QColor(Qt::red)) << px;
    EXPECT_EQ(plain.pixelColor(plain.width() - 1, plain.height() - 1).alpha(), 0) << px;
  }
}

// Qt's GIF reader allocates the screen a GIF claims, whole: past its allocation limit the GIF is
// refused, even inside the pixel budget.
TEST(ArtImagesTest, AGifPastTheAllocationLimitIsRefused) {
  EXPECT_TRUE(decodeArt(gifClaiming(3000, 3000), 96).isNull());
  EXPECT_EQ(decodeArt(gifClaiming(1500, 1500), 96).size(), QSize(96, 96));
}

QByteArray webpAt(const QImage& image, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "webp");
  writer.setQuality(quality);
  EXPECT_TRUE(writer.write(image));
  return bytes;
}

// The quarters of artfixtures::quarters where they belong in `image`, the fourth clear or white.
void expectQuarters(const QImage& image, bool alpha) {
  const int w = image.width();
  const int h = image.height();
  EXPECT_TRUE(near(image.pixelColor(w / 4, h / 4), Qt::red));
  EXPECT_TRUE(near(image.pixelColor(3 * w / 4, h / 4), Qt::green));
  EXPECT_TRUE(near(image.pixelColor(w / 4, 3 * h / 4), Qt::blue));
  const QColor fourth = image.pixelColor(3 * w / 4, 3 * h / 4);
  if (alpha) {
    EXPECT_EQ(fourth.alpha(), 0);
  } else {
    EXPECT_TRUE(near(fourth, Qt::white));
  }
  EXPECT_EQ(image.pixelColor(w / 4, h / 4).alpha(), 255);
}

// A WebP shows its image upright in its colours, a still as the first frame of an animation
// (read as a still of its own whatever its kind); the frames after it are not read at all.
TEST(ArtImagesTest, AnAnimatedWebpShowsItsFirstFrame) {
  QImage blue(300, 200, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  const artfixtures::WebpFrame later{{300, 200}, artfixtures::webpImageChunks(webpAt(blue, 80))};
  const QImage opaque = artfixtures::quarters({300, 200}, false);
  const QImage seeThrough = artfixtures::quarters({300, 200}, true);
  const struct Case {
    const char* name;
    QByteArray first;    // a still WebP
    const char* chunks;  // how its image begins
    bool alpha;          // the fourth quarter is clear
  } cases[] = {
      {"lossy", webpAt(opaque.convertToFormat(QImage::Format_RGB32), 80), "VP8 ", false},
      {"lossy with alpha", webpAt(seeThrough, 80), "ALPH", true},
      {"lossless with alpha", webpAt(seeThrough, 100), "VP8L", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int px : {96, 640}) {
      SCOPED_TRACE(px);
      const QImage still = decodeArt(c.first, px);
      ASSERT_EQ(still.size(),
                QSize(300, 200).scaled(px, px, Qt::KeepAspectRatio).boundedTo({300, 200}));
      expectQuarters(still, c.alpha);
    }
    const artfixtures::WebpFrame first{{300, 200}, artfixtures::webpImageChunks(c.first)};
    ASSERT_EQ(first.imageChunks.left(4), QByteArray(c.chunks));
    QByteArray animation = artfixtures::animatedWebp({300, 200}, {first, later});
    const QImage image = decodeArt(animation, 96);
    ASSERT_EQ(image.size(), QSize(96, 64));
    expectQuarters(image, c.alpha);

    // A later frame whose chunk claims more than the file holds: never read, so no harm.
    const qsizetype lastFrame = animation.lastIndexOf("ANMF");
    putLe32(animation, lastFrame + 4, uint32_t(animation.size()));
    EXPECT_EQ(decodeArt(animation, 96).size(), QSize(96, 64));
  }
}

// The peak resident memory since resetPeak(): VmHWM, which writing 5 to clear_refs starts again
// at the resident size.
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

long peakKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

// A lossless WebP (the simple format) whose VP8L header claims another size, 14 bits a side.
QByteArray losslessWebpClaiming(int width, int height) {
  QByteArray b = artfixtures::webpWritten(noise({16, 16}), true);
  EXPECT_EQ(b.mid(12, 4), QByteArray("VP8L"));
  // After the signature byte: width less one, height less one, alpha, version.
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    bits |= uint32_t(uint8_t(b[21 + i])) << (8 * i);
  }
  bits = (bits & 0xF0000000u) | uint32_t(width - 1) | (uint32_t(height - 1) << 14);
  putLe32(b, 21, bits);
  return b;
}

// A small lossy WebP whose VP8 chunk carries `padding` more bytes after its data.
QByteArray lossyWebpPadded(int padding) {
  QByteArray b = artfixtures::webpWritten(noise({16, 16}), false);
  EXPECT_EQ(b.mid(12, 4), QByteArray("VP8 "));
  const uint32_t chunk = uint32_t(b.size() - 20 + padding);
  b.append(QByteArray(padding, '\0'));
  putLe32(b, 16, chunk);
  putLe32(b, 4, uint32_t(b.size() - 8));
  return b;
}

struct WebpCase {
  const char* name;
  QByteArray bytes;
  QSize decoded;                 // empty: refused
  std::optional<bool> quarters;  // with artfixtures::quarters (with or without alpha) in view
};

// Each case decoded at 640 px within the budget (peak memory grows by less than 50 MB), to the
// size it should have or refused.
void expectDecodedWithinTheBudget(const std::vector<WebpCase>& cases) {
  for (const WebpCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.isEmpty());
    resetPeak();
    const long before = peakKb();
    const QImage image = decodeArt(c.bytes, 640);
    const long grownMb = (peakKb() - before) / 1024;
    EXPECT_LT(grownMb, 50) << "peak memory grew by " << grownMb << " MB";
    ASSERT_EQ(image.isNull() ? QSize() : image.size(), c.decoded);
    if (c.quarters) {
      expectQuarters(image, *c.quarters);
    }
  }
}

// Every kind of WebP is decoded within the budget of any image (50 MB): in place, scaled to the
// size shown as it decodes, an animation's first frame alone, its ICC profile unread. A lossless
// image larger than the decoder may hold whole, or lossy data longer than a decode may read (its
// time goes by the byte), is refused before it starts, and so is a lossless stream (a still, a
// frame or an alpha chunk) whose entropy image names more groups of prefix codes than the
// decoder may hold the tables of, however small the file.
TEST(ArtImagesTest, WebpsAreDecodedWithinTheBudget) {
  // About 16 MB: noise of every colour and transparency takes 4 bytes a pixel.
  const QByteArray dense =
      artfixtures::webpWritten(artfixtures::randomNoise({2047, 2047}, true), true);
  const QByteArray quartered =
      artfixtures::webpWritten(artfixtures::quarters({2000, 2000}, true), true);
  ASSERT_EQ(dense.mid(12, 4), QByteArray("VP8L"));
  ASSERT_GT(dense.size(), 15 << 20);
  const QByteArray manyGroups =
      artfixtures::losslessWebp(artfixtures::losslessWithGroups(1024, 16));
  ASSERT_LT(manyGroups.size(), 400 << 10);
  const QByteArray radial =
      artfixtures::webpWritten(artfixtures::radialFade({3000, 3000}), false, 80, 4);
  ASSERT_EQ(radial.mid(30, 4), QByteArray("ALPH"));
  const QByteArray twoAlphas = artfixtures::lossyChunksWithTwoAlphas({1024, 1024}, {});
  const QByteArray twoAlphasApart = artfixtures::lossyChunksWithTwoAlphas(
      {1024, 1024}, artfixtures::riffChunk("JUNK", QByteArray(6, 'j')));
  ASSERT_TRUE(twoAlphas.startsWith("ALPH"));
  expectDecodedWithinTheBudget({
      {"a lossless 2000x2000 image after a 30 MB ICC profile",
       artfixtures::webpWithProfile({2000, 2000}, artfixtures::webpImageChunks(quartered),
                                    30 << 20),
       {640, 640},
       true},
      {"an animation whose first frame is a 2047x2047 lossless RGBA image",
       artfixtures::animatedWebp({2047, 2047},
                                 {{{2047, 2047}, artfixtures::webpImageChunks(dense)}}),
       {640, 640},
       std::nullopt},
      {"a 2047x2047 lossless RGBA image", dense, {640, 640}, std::nullopt},
      {"a lossy 3000x2000 image",
       artfixtures::webpWritten(artfixtures::quarters({3000, 2000}, false), false),
       {640, 426},
       false},
      {"a lossy 1200x1200 image with alpha",
       artfixtures::webpWritten(artfixtures::quarters({1200, 1200}, true), false),
       {640, 640},
       true},
      {"a lossy image with more data than a decode reads",
       lossyWebpPadded(int(kArtWebpLossyBytes) + 2),
       {},
       std::nullopt},
      {"the same within what a decode reads", lossyWebpPadded(1 << 20), {16, 16}, std::nullopt},
      {"a lossless image claiming 4000x3000, more than the decoder may hold",
       losslessWebpClaiming(4000, 3000),
       {},
       std::nullopt},
      {"a lossless 1024x1024 image naming 65,536 groups of codes", manyGroups, {}, std::nullopt},
      {"the same as an animation's first frame",
       artfixtures::animatedWebp(
           {1024, 1024},
           {{{1024, 1024},
             artfixtures::riffChunk("VP8L", artfixtures::losslessWithGroups(1024, 16))}}),
       {},
       std::nullopt},
      {"the same as a lossy 1024x1024 image's alpha",
       artfixtures::lossyWebpWithAlpha({1024, 1024},
                                       artfixtures::losslessWithGroups(1024, 16, false)),
       {},
       std::nullopt},
      {"a lossless 1024x1024 image naming 256 groups of codes",
       artfixtures::losslessWebp(artfixtures::losslessWithGroups(1024, 8)),
       {640, 640},
       std::nullopt},
      {"the same as a lossy 1024x1024 image's alpha",
       artfixtures::lossyWebpWithAlpha({1024, 1024},
                                       artfixtures::losslessWithGroups(1024, 8, false)),
       {640, 640},
       std::nullopt},
      // The decoder is handed only the chunks costed here: the first alpha chunk, raw and too
      // short for the image, not the second, whose stream names 65,536 groups of codes.
      {"a lossy 1024x1024 image with two alpha chunks",
       artfixtures::extendedWebp({1024, 1024}, twoAlphas),
       {},
       std::nullopt},
      {"the same with a chunk between them",
       artfixtures::extendedWebp({1024, 1024}, twoAlphasApart),
       {},
       std::nullopt},
      {"the same as an animation's first frame",
       artfixtures::animatedWebp({1024, 1024}, {{{1024, 1024}, twoAlphas}}),
       {},
       std::nullopt},
      {"the same with a chunk between them",
       artfixtures::animatedWebp({1024, 1024}, {{{1024, 1024}, twoAlphasApart}}),
       {},
       std::nullopt},
      // A first chunk that is no image chunk: the decoder would read a stream starting at its
      // name, of 1024x1024 and 65,536 groups, where the chunk holds one of 2049x35.
      {"a simple file whose first chunk is no image chunk",
       artfixtures::webpOfTwoStreams(),
       {},
       std::nullopt},
      // Alpha is costed by what decoding it takes: a 3000x3000 cover with a soft edge fits.
      {"a lossy 3000x3000 image with a radial alpha", radial, {640, 640}, std::nullopt},
  });
}

// The same of images written at the encoder's greatest effort (its slowest to write, hence a
// test of their own).
TEST(ArtImagesTest, WebpsAtTheEncodersGreatestEffortAreDecodedWithinTheBudget) {
  expectDecodedWithinTheBudget({
      {"a lossless 640x400 image at the encoder's greatest effort",
       artfixtures::webpWritten(noise({640, 400}), true, 100, 6),
       {640, 400},
       std::nullopt},
      {"a lossless 800x500 image of four colours at the encoder's greatest effort",
       artfixtures::webpWritten(artfixtures::quarters({800, 500}, true), true, 100, 6),
       {640, 400},
       true},
      {"a lossy 800x800 image with alpha at the encoder's greatest effort",
       artfixtures::webpWritten(artfixtures::quarters({800, 800}, true), false, 80, 6),
       {640, 640},
       true},
  });
}

TEST(ArtImagesTest, BytesThatAreNoImageGiveANullImage) {
  for (const QByteArray& bytes :
       {QByteArray(), QByteArray("<html>not found</html>"), pngOf({50, 50}).left(40)}) {
    EXPECT_TRUE(decodeArt(bytes, 96).isNull()) << bytes.size();
  }
}

}  // namespace
}  // namespace ombrix

#include "model/ArtImages.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "QtPrinters.h"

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

TEST(ArtImagesTest, BytesThatAreNoImageGiveANullImage) {
  for (const QByteArray& bytes :
       {QByteArray(), QByteArray("<html>not found</html>"), pngOf({50, 50}).left(40)}) {
    EXPECT_TRUE(decodeArt(bytes, 96).isNull()) << bytes.size();
  }
}

}  // namespace
}  // namespace ombrix

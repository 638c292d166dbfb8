// Album art in the model over FakeCore: loads are de-duplicated and retried after a failure,
// artImage falls back across the buckets, the cache starts over past 600 images, and switching
// internet art off drops exactly the images the core would now refuse.

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include "ContentFixture.h"

namespace ombrix::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes pngBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.begin(), data.end());
}

QImage imageOf(int side) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::blue);
  return image;
}

using ArtTest = ContentFixture;

// Two loads of one key while the first is in flight make one fetch; the second returns at once.
// A failed fetch leaves nothing behind, so the next load asks the core again.
TEST_F(ArtTest, OneFetchForTwoLoadsAndARetryAfterAFailure) {
  start();
  const std::optional<std::string> key = "http://192.168.1.20:1400/getaa?s=1&u=x";
  core->pushResult("fetchArt", pngBytes(600, 300));
  const auto gate = core->holdCalls("fetchArt");

  QFuture<void> first = model->loadArt(key, 20);
  QFuture<void> second = model->loadArt(key, 48.4);
  EXPECT_TRUE(second.isFinished());
  EXPECT_EQ(model->artLoading(),
            std::set<QString>{QStringLiteral("96|") + QString::fromStdString(*key)});
  ASSERT_TRUE(gate->waitForArrivals(1));
  gate->open();
  ASSERT_TRUE(finishes(first));
  EXPECT_EQ(core->callCount("fetchArt"), 1U);
  EXPECT_EQ(core->callsTo("fetchArt")[0].argument<uint32_t>(1), 96U);
  EXPECT_TRUE(model->artLoading().empty());
  const std::optional<QImage> image = model->artImage(key, 40);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->size(), QSize(96, 48));

  // A cached key is not fetched again; a failed one is, on the next load.
  ASSERT_TRUE(finishes(model->loadArt(key, 10)));
  const std::optional<std::string> other = "http://192.168.1.20:1400/getaa?s=1&u=y";
  core->pushError("fetchArt", WexoError::Timeout{});
  ASSERT_TRUE(finishes(model->loadArt(other, 200)));
  EXPECT_FALSE(model->artImage(other, 200));
  EXPECT_TRUE(model->artLoading().empty());
  core->pushResult("fetchArt", Bytes{'n', 'o', 't'});
  ASSERT_TRUE(finishes(model->loadArt(other, 200)));
  EXPECT_FALSE(model->artImage(other, 200)) << "bytes that are no image store nothing";
  EXPECT_EQ(core->callCount("fetchArt"), 3U);
  EXPECT_EQ(core->callsTo("fetchArt")[2].argument<uint32_t>(1), 640U);
}

// Bytes the decoder refuses mark their art key for the run: no size of it is fetched or decoded
// again (a failed fetch is retried, above). Clearing the art cache forgets the mark.
TEST_F(ArtTest, RefusedArtIsNotFetchedAgain) {
  start();
  const std::string key = "http://10.0.0.2:1400/getaa?u=refused";
  // A page of text where an image should be.
  const QByteArray page("<html>Not Found</html>");
  core->setResult("fetchArt", Bytes(page.begin(), page.end()));
  ASSERT_TRUE(finishes(model->loadArt(key, 40)));
  EXPECT_EQ(model->artRefused(), std::set<std::string>{key});
  ASSERT_TRUE(finishes(model->loadArt(key, 40)));
  ASSERT_TRUE(finishes(model->loadArt(key, 300)));
  EXPECT_EQ(core->callCount("fetchArt"), 1U);
  EXPECT_TRUE(model->artLoading().empty());

  model->clearArtCache();
  EXPECT_TRUE(model->artRefused().empty());
  core->setResult("fetchArt", pngBytes(10, 10));
  ASSERT_TRUE(finishes(model->loadArt(key, 40)));
  EXPECT_EQ(core->callCount("fetchArt"), 2U);
  EXPECT_TRUE(model->artImage(key, 40));
}

// artImage: the view's own bucket first, then 640, 256 and 96; loadArt still fetches the exact
// bucket when another size is cached.
TEST_F(ArtTest, ArtImageFallsBackAcrossBuckets) {
  const std::string key = "http://10.0.0.2:1400/getaa?u=a";
  struct Case {
    std::vector<int> cached;
    double points;
    int expectedSide;  // 0: none
  };
  const std::vector<Case> cases = {
      {{96, 256, 640}, 40, 96}, {{96, 256, 640}, 100, 256},
      {{96, 256}, 300, 256},    {{96, 640}, 100, 640},
      {{96}, 300, 96},          {{}, 40, 0},
  };
  for (const Case& c : cases) {
    AppModel::ArtImages images;
    for (const int px : c.cached) {
      images.insert(QString::number(px) + u'|' + QString::fromStdString(key), imageOf(px));
    }
    model->setArtImages(images);
    const std::optional<QImage> found = model->artImage(key, c.points);
    EXPECT_EQ(found ? found->width() : 0, c.expectedSide) << c.points;
  }
  EXPECT_FALSE(model->artImage(std::nullopt, 40));

  start();
  model->setArtImages({{QStringLiteral("640|") + QString::fromStdString(key), imageOf(640)}});
  core->pushResult("fetchArt", pngBytes(100, 100));
  ASSERT_TRUE(finishes(model->loadArt(key, 40)));
  ASSERT_EQ(core->callCount("fetchArt"), 1U);
  EXPECT_EQ(core->callsTo("fetchArt")[0].argument<uint32_t>(1), 96U);
  EXPECT_EQ(model->artImage(key, 40)->width(), 96);
}

// 600 images take one more; the image after that finds more than 600 and empties the cache
// first, so it ends up alone.
TEST_F(ArtTest, TheImageAfterThe601stStartsTheCacheOver) {
  start();
  AppModel::ArtImages images;
  for (int i = 0; i < 600; ++i) {
    images.insert(QStringLiteral("96|old%1").arg(i), imageOf(4));
  }
  model->setArtImages(images);
  core->setResult("fetchArt", pngBytes(8, 8));

  ASSERT_TRUE(finishes(model->loadArt("http://10.0.0.2/601", 40)));
  EXPECT_EQ(model->artImages().size(), 601);
  QSignalSpy changed(model.get(), &AppModel::artImagesChanged);
  ASSERT_TRUE(finishes(model->loadArt("http://10.0.0.2/602", 40)));
  EXPECT_EQ(model->artImages().keys(), QList<QString>{QStringLiteral("96|http://10.0.0.2/602")});
  EXPECT_EQ(changed.count(), 2) << "emptied, then stored";
}

// Off: every https key and every http key whose host is neither a local literal nor a known
// player's goes; local, player and other-scheme art stays. On: nothing goes. Both reach the core.
TEST_F(ArtTest, InternetArtOffKeepsWhatTheCoreStillFetches) {
  start();
  Household h = household("H1", {group("P1", {"P1"})});
  h.players[0].ip = "203.0.113.9";
  model->setHouseholds({h});
  const std::vector<std::pair<QString, bool>> keys = {
      {QStringLiteral("96|http://192.168.1.20:1400/getaa?s=1&u=x"), true},
      {QStringLiteral("256|http://[fe80::1]:1400/getaa?u=x"), true},
      {QStringLiteral("96|http://203.0.113.9:1400/getaa?u=x"), true},
      {QStringLiteral("96|x-file-cifs://nas/cover.jpg"), true},
      {QStringLiteral("640|https://cdn.example/cover.jpg"), false},
      {QStringLiteral("96|https://192.168.1.20/cover.jpg"), false},
      {QStringLiteral("96|http://cdn.example/cover.jpg"), false},
      {QStringLiteral("256|http://198.51.100.7/a|b.jpg"), false},
  };
  AppModel::ArtImages images;
  for (const auto& [key, kept] : keys) {
    images.insert(key, imageOf(4));
  }
  model->setArtImages(images);

  model->setInternetArt(true);
  EXPECT_EQ(model->artImages().size(), images.size());
  model->setInternetArt(false);
  for (const auto& [key, kept] : keys) {
    EXPECT_EQ(model->artImages().contains(key), kept) << key.toStdString();
  }
  ASSERT_TRUE(core->waitForCallCount("setInternetArt", 2));
  const std::vector<FakeCall> calls = core->callsTo("setInternetArt");
  EXPECT_TRUE(calls[0].argument<bool>(0));
  EXPECT_FALSE(calls[1].argument<bool>(0));
}

// Clearing the art cache needs a core; with one, the images go and the core is told.
TEST_F(ArtTest, ClearArtCache) {
  model->setArtImages({{QStringLiteral("96|k"), imageOf(4)}});
  model->clearArtCache();
  EXPECT_EQ(model->artImages().size(), 1);
  start();
  model->clearArtCache();
  EXPECT_TRUE(model->artImages().isEmpty());
  EXPECT_TRUE(core->waitForCallCount("clearArtCache", 1));
}

// Art has a small pool of its own: sixteen art fetches that hang hold two of its threads and
// queue the rest, and a query still answers at once. When the speaker answers, every load ends.
TEST_F(ArtTest, AQueryCompletesWhileSixteenArtFetchesHang) {
  start();
  core->setResult("fetchArt", pngBytes(8, 8));
  core->setResult("alarms", std::vector<Alarm>{Alarm{}});
  const auto gate = core->holdCalls("fetchArt");
  std::vector<QFuture<void>> loads;
  for (int i = 0; i < 16; ++i) {
    loads.push_back(model->loadArt("http://10.0.0.2/hang" + std::to_string(i), 40));
  }
  ASSERT_TRUE(gate->waitForArrivals(2));

  QFuture<CoreResult<std::vector<Alarm>>> query = model->alarms("H");
  ASSERT_TRUE(finishes(query));
  ASSERT_TRUE(query.result().ok());
  EXPECT_EQ(query.result().value().size(), 1U);
  EXPECT_EQ(gate->arrivals(), 2U) << "the art pool runs two fetches at a time";
  EXPECT_EQ(model->artLoading().size(), 16U);

  gate->open();
  for (const QFuture<void>& load : loads) {
    ASSERT_TRUE(finishes(load));
  }
  EXPECT_EQ(model->artImages().size(), 16);
  EXPECT_TRUE(model->artLoading().empty());
}

// Past 96 MB of pixels the cache starts over, whatever the count: a few large images are enough.
TEST_F(ArtTest, TheCacheIsBoundedByBytes) {
  start();
  const auto big = [](int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    return image;
  };
  model->setArtImages({{QStringLiteral("640|a"), big(3000, 3000)},    // 36 MB
                       {QStringLiteral("640|b"), big(4000, 3000)}});  // 48 MB
  core->setResult("fetchArt", pngBytes(640, 640));                    // 1.6 MB
  ASSERT_TRUE(finishes(model->loadArt("http://10.0.0.2/c", 320)));
  EXPECT_EQ(model->artImages().size(), 3);

  model->modifyArtImages([&](AppModel::ArtImages& images) {
    images.insert(QStringLiteral("640|d"), big(2000, 2000));
  });
  ASSERT_TRUE(finishes(model->loadArt("http://10.0.0.2/e", 320)));
  EXPECT_EQ(model->artImages().keys(), QList<QString>{QStringLiteral("640|http://10.0.0.2/e")});
}

// Bytes that end early are not stored: a half-loaded cover would otherwise stay grey for good.
TEST_F(ArtTest, ATruncatedImageIsNotCached) {
  start();
  const Bytes whole = pngBytes(200, 200);
  core->pushResult("fetchArt", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  ASSERT_TRUE(finishes(model->loadArt("http://10.0.0.2/cut", 40)));
  EXPECT_TRUE(model->artImages().isEmpty());
  core->pushResult("fetchArt", whole);
  ASSERT_TRUE(finishes(model->loadArt("http://10.0.0.2/cut", 40)));
  EXPECT_EQ(model->artImages().size(), 1);
}

}  // namespace
}  // namespace ombrix::testing

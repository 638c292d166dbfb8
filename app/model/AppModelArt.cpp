// Album art in the model: decoded images by "<pixels>|<art key>" in artImages, fetched through
// the core and decoded on the query pool, stored on the GUI thread.

#include <QCoreApplication>
#include <QPointer>

#include "model/AppModel.h"
#include "model/ArtImages.h"

namespace ombrix {

namespace {

// Past this many images the cache starts over: a count, not a size, keeps it cheap.
constexpr qsizetype kArtCacheLimit = 600;

constexpr int kArtBuckets[] = {640, 256, 96};

}  // namespace

std::optional<QImage> AppModel::artImage(const std::optional<std::string>& artKey,
                                         double points) const {
  if (!artKey) {
    return std::nullopt;
  }
  const QString key = QString::fromStdString(*artKey);
  if (auto it = m_artImages.constFind(artImageKey(artBucket(points), key));
      it != m_artImages.cend()) {
    return *it;
  }
  for (const int px : kArtBuckets) {
    if (auto it = m_artImages.constFind(artImageKey(px, key)); it != m_artImages.cend()) {
      return *it;
    }
  }
  return std::nullopt;
}

QFuture<void> AppModel::loadArt(const std::optional<std::string>& artKey, double points) {
  QObject* const app = QCoreApplication::instance();
  if (!artKey || m_core == nullptr || app == nullptr) {
    return QtFuture::makeReadyFuture();
  }
  const int px = artBucket(points);
  const QString imageKey = artImageKey(px, QString::fromStdString(*artKey));
  // Another bucket of the same art does not count: the exact size is still loaded.
  if (m_artImages.contains(imageKey) || m_artLoading.contains(imageKey)) {
    return QtFuture::makeReadyFuture();
  }
  m_artLoading.insert(imageKey);
  // Fetching and decoding both run on the query pool; the image comes back as a value. The
  // continuation lives in the application's context (a model may go while a fetch runs).
  return callCore([key = *artKey, px](WexoCoreProtocol& core) {
           const std::vector<uint8_t> bytes = core.fetchArt(key, static_cast<uint32_t>(px));
           return decodeArt(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), px);
         })
      .then(app, [model = QPointer<AppModel>(this), imageKey](CoreResult<QImage> result) {
        if (!model) {
          return;
        }
        if (result.ok() && !result.value().isNull()) {
          model->storeArt(imageKey, std::move(result).value());
        }
        model->m_artLoading.erase(imageKey);
      });
}

void AppModel::storeArt(const QString& imageKey, QImage image) {
  if (m_artImages.size() > kArtCacheLimit) {
    setArtImages({});
  }
  modifyArtImages([&](ArtImages& images) { images.insert(imageKey, std::move(image)); });
}

}  // namespace ombrix

// Album art in the model: decoded images by "<pixels>|<art key>" in artImages, fetched through
// the core and decoded on the art pool, stored on the GUI thread.

#include <utility>

#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "model/AppModel.h"
#include "model/ArtDecoders.h"
#include "model/ArtImages.h"

namespace ombrix {

namespace {

// Past this many images, or this many bytes of pixels, the cache starts over. The bytes bound the
// cache where large images would make 600 of them a gigabyte.
constexpr qsizetype kArtCacheLimit = 600;
constexpr qsizetype kArtCacheBytes = qsizetype(96) << 20;

constexpr int kArtBuckets[] = {640, 256, 96};

struct DecodedArt {
  QImage image;
  bool truncated = false;
};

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
  if (!artKey || m_core == nullptr) {
    return QtFuture::makeReadyFuture();
  }
  const int px = artBucket(points);
  const QString imageKey = artImageKey(px, QString::fromStdString(*artKey));
  // Another bucket of the same art does not count: the exact size is still loaded.
  if (m_artImages.contains(imageKey) || m_artLoading.contains(imageKey) ||
      m_artRefused.contains(*artKey)) {
    return QtFuture::makeReadyFuture();
  }
  m_artLoading.insert(imageKey);
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> loaded = promise->future();
  // Fetching and decoding both run on the art pool, never on the query pool: a speaker that
  // hangs on its art, or an image that takes long to decode, holds up other art only. The image
  // comes back to the GUI thread as a value and is stored when the model is still there; the
  // future finishes either way (and is cancelled when the application goes first). The bytes are
  // decoded in the core's buffer, released once decoded. The task posts the image itself:
  // nothing is attached to its future (see whenFinished).
  auto deliver = [model = QPointer<AppModel>(this), imageKey, key = *artKey,
                  promise](CoreResult<DecodedArt> result) {
    postToGuiThread([model, imageKey, key, promise, result = std::move(result)]() mutable {
      if (model) {
        if (result.ok() && !result.value().image.isNull()) {
          model->storeArt(imageKey, std::move(result).value().image);
        } else if (result.ok() && !result.value().truncated) {
          // Bytes the decoder refused stay refused: they are not fetched and decoded again, at
          // any size, for the rest of the run. A failed fetch, or a download cut short, may do
          // better next time.
          model->m_artRefused.insert(key);
        }
        model->m_artLoading.erase(imageKey);
      }
      promise->finish();
    });
  };
  (void)QtConcurrent::run(
      artPool(), [core = m_core, key = *artKey, px, deliver = std::move(deliver)]() mutable {
        deliver(captureCoreCall([&]() -> DecodedArt {
          const CoreBytes bytes = core->fetchArt(key, static_cast<uint32_t>(px));
          ArtDecodeReport report;
          QImage image = decodeArt(
              QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), px, &report);
          return {std::move(image), report.truncated};
        }));
      });
  return loaded;
}

void AppModel::storeArt(const QString& imageKey, QImage image) {
  qsizetype bytes = image.sizeInBytes();
  for (const QImage& cached : std::as_const(m_artImages)) {
    bytes += cached.sizeInBytes();
  }
  if (m_artImages.size() > kArtCacheLimit || bytes > kArtCacheBytes) {
    setArtImages({});
  }
  modifyArtImages([&](ArtImages& images) { images.insert(imageKey, std::move(image)); });
}

}  // namespace ombrix

/*
 * Keeps at most one current picture on disk and publishes its address. setImage() drops the old
 * file at once, then hands encoding to the global thread pool. The outcome returns through
 * postToGuiThread, where m_key decides whether the finished file is still wanted. The worker gets
 * copies and touches no member.
 */
#include "shell/platform/NowPlayingArtFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

#include "model/CoreBridge.h"
#include "shell/AppIdentity.h"

namespace ombrix {

using namespace Qt::StringLiterals;

bool writePrivatePng(const QImage& image, const QString& path) {
  const QString part = path + u".part"_s;
  // A leftover part file would make the NewOnly open below fail.
  QFile::remove(part);
  QFile file(part);
  // NewOnly creates the file or fails, so the owner-only mode holds from the first byte.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    return false;
  }
  const bool saved = image.save(&file, "PNG");
  file.close();
  // QFile::rename does not overwrite: an existing `path` counts as failure.
  if (!saved || !QFile::rename(part, path)) {
    QFile::remove(part);
    return false;
  }
  return true;
}

NowPlayingArtFile::NowPlayingArtFile(QString directory, QObject* parent)
    : QObject(parent), m_directory(std::move(directory)) {}

NowPlayingArtFile::~NowPlayingArtFile() {
  removeFile();
}

QString NowPlayingArtFile::defaultDirectory() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime)) {
    return {};
  }
  return runtime + u'/' + ownAppId();
}

void NowPlayingArtFile::setImage(const QString& key, const QImage& image) {
  if (key == m_key) {
    return;
  }
  // Set before the null check, so even a null image supersedes a write still running for the
  // previous key.
  m_key = key;
  removeFile();
  setUrl({});
  if (m_directory.isEmpty() || image.isNull()) {
    return;
  }
  // The name follows the picture, so that readers caching by address see a new one.
  const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
  // 24 hex digits are the first 12 of the digest's 32 bytes; hashing also keeps slashes in the key
  // out of the name.
  const QString path =
      m_directory + u"/art-"_s + QString::fromLatin1(digest.toHex().left(24)) + u".png"_s;
  const QString directory = m_directory;
  // The task posts its outcome itself: nothing is attached to its future (see whenFinished).
  auto written = [guard = QPointer(this), key, path](bool ok) {
    ombrix::postToGuiThread([guard, key, path, ok] {
      if (guard == nullptr || key != guard->m_key) {
        // Superseded while it was written.
        QFile::remove(path);
      } else if (ok) {
        // Until here removeFile() knows nothing of the new file, which is why the superseded
        // branch deletes it itself.
        guard->m_path = path;
        guard->setUrl(QUrl::fromLocalFile(path));
      }
    });
  };
  (void)QtConcurrent::run(QThreadPool::globalInstance(), [image, path, directory, written] {
    // The runtime folder is the user's own; ours in it is too.
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QDir().mkdir(directory, owner);
    // mkdir leaves an existing folder's mode alone, so it is set here.
    QFile::setPermissions(directory, owner);
    written(writePrivatePng(image, path));
  });
}

void NowPlayingArtFile::clear() {
  m_key.clear();
  removeFile();
  setUrl({});
}

void NowPlayingArtFile::removeFile() {
  if (!m_path.isEmpty()) {
    QFile::remove(m_path);
    m_path.clear();
  }
}

void NowPlayingArtFile::setUrl(QUrl url) {
  if (url == m_url) {
    return;
  }
  m_url = std::move(url);
  Q_EMIT urlChanged();
}

}  // namespace ombrix

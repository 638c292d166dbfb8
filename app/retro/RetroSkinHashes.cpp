/*
 * Keeps a small JSON index of CRC-32 digests beside the skins, so that a file already hashed need
 * not be hashed again. A listing or a single stat gives each file's name, size and modification
 * time, and a stored digest counts only while both size and time still match. The caller loads the
 * index, prunes it against a fresh listing, asks for or adds digests, then saves. Adding or
 * pruning sets the changed flag, without which saving does nothing.
 */
#include "retro/RetroSkinHashes.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <QtEndian>

#include <zlib.h>

#include "retro/RetroSkinStore.h"

namespace ombrix {

using namespace Qt::StringLiterals;

namespace {

// A hash file larger than this is not read (a thousand skins take some 100 KB); its skins are
// then hashed again as installs need them.
constexpr qint64 kMaxHashFileBytes = 4 * 1024 * 1024;
constexpr qsizetype kDigestBytes = 4;

// Stored keys; frozen.
constexpr QLatin1StringView kSizeKey{"size"};
constexpr QLatin1StringView kModifiedKey{"modifiedNs"};
constexpr QLatin1StringView kDigestKey{"crc32"};

QString hashFilePath(const QString& directory) {
  return directory + u'/' + SkinHashes::fileName();
}

// The cast comes before the multiplication so the product is 64-bit whatever the width of time_t:
// 1'700'000'000 s and 5 ns give 1'700'000'000'000'000'005.
qint64 nanoseconds(const timespec& time) {
  return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

std::vector<SkinFileStat> listSkinFiles(const QString& directory) {
  std::vector<SkinFileStat> files;
  DIR* stream = ::opendir(QFile::encodeName(directory).constData());
  if (stream == nullptr) {
    return files;
  }
  // The descriptor belongs to the stream and is closed with it by closedir, so it must not be
  // closed separately.
  const int dirFd = ::dirfd(stream);
  while (const dirent* entry = ::readdir(stream)) {
    const QString name = QFile::decodeName(entry->d_name);
    if (!isSkinFileName(name)) {
      continue;
    }
    struct stat info {};
    // Uses the raw entry name relative to the open folder, not the decoded one. A link reports
    // itself as a link and fails S_ISREG; a file deleted since readdir is skipped.
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    files.push_back({name, qint64(info.st_size), nanoseconds(info.st_mtim)});
  }
  ::closedir(stream);
  return files;
}

std::optional<SkinFileStat> statSkinFile(const QString& directory, const QString& name) {
  struct stat info {};
  if (::lstat(QFile::encodeName(directory + u'/' + name).constData(), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return SkinFileStat{name, qint64(info.st_size), nanoseconds(info.st_mtim)};
}

QByteArray skinDigest(const QByteArray& data) {
  const auto crc =
      quint32(::crc32_z(0, reinterpret_cast<const Bytef*>(data.constData()), size_t(data.size())));
  QByteArray digest(kDigestBytes, Qt::Uninitialized);
  // Big-endian on every host, so the stored hex reads as the number: 0x0A0B0C0D becomes
  // "0a0b0c0d".
  qToBigEndian(crc, digest.data());
  return digest;
}

const QString& SkinHashes::fileName() {
  static const QString name = u".skin-hashes.json"_s;
  return name;
}

SkinHashes SkinHashes::load(const QString& directory) {
  SkinHashes hashes;
  // One byte past the cap is requested, so an oversized file shows as such instead of looking like
  // one cut to exactly the cap.
  const RetroSkinRead read = readSkinFile(hashFilePath(directory), kMaxHashFileBytes + 1, false);
  if (!read.bytes || read.bytes->size() > kMaxHashFileBytes) {
    return hashes;
  }
  const QJsonObject files = QJsonDocument::fromJson(*read.bytes).object();
  for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
    const QJsonObject entry = it.value().toObject();
    bool sizeRead = false;
    bool timeRead = false;
    // A missing key or a value that is not a string becomes an empty string, which fails to parse,
    // and the entry is dropped.
    const qint64 size = entry.value(kSizeKey).toString().toLongLong(&sizeRead);
    const qint64 modified = entry.value(kModifiedKey).toString().toLongLong(&timeRead);
    const QByteArray digest = QByteArray::fromHex(entry.value(kDigestKey).toString().toLatin1());
    if (sizeRead && timeRead && size >= 0 && digest.size() == kDigestBytes) {
      hashes.m_entries.insert(it.key(), Entry{size, modified, digest});
    }
  }
  return hashes;
}

std::optional<QByteArray> SkinHashes::known(const SkinFileStat& file) const {
  const auto it = m_entries.constFind(file.name);
  if (it == m_entries.cend() || it->size != file.size || it->modifiedNs != file.modifiedNs) {
    return std::nullopt;
  }
  return it->digest;
}

void SkinHashes::remember(const SkinFileStat& file, const QByteArray& digest) {
  m_entries.insert(file.name, Entry{file.size, file.modifiedNs, digest});
  m_changed = true;
}

void SkinHashes::keepOnly(const std::vector<SkinFileStat>& present) {
  QSet<QString> names;
  for (const SkinFileStat& file : present) {
    names.insert(file.name);
  }
  // Uses |= so that pruning nothing does not clear a change recorded earlier by remember().
  m_changed |=
      m_entries.removeIf([&](const auto& entry) { return !names.contains(entry.key()); }) > 0;
}

void SkinHashes::save(const QString& directory) const {
  if (!m_changed) {
    return;
  }
  const QString path = hashFilePath(directory);
  // Written only over a regular file of its own: never through a link.
  const QFileInfo existing(path);
  // The link test stands apart because exists() follows links and is false for a dangling one.
  if (existing.isSymLink() || (existing.exists() && !existing.isFile())) {
    return;
  }
  QJsonObject files;
  for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
    // Numbers as text: a time in nanoseconds is past what a JSON number keeps exactly.
    files.insert(it.key(), QJsonObject{{kSizeKey, QString::number(it->size)},
                                       {kModifiedKey, QString::number(it->modifiedNs)},
                                       {kDigestKey, QString::fromLatin1(it->digest.toHex())}});
  }
  const QByteArray text = QJsonDocument(files).toJson(QJsonDocument::Compact);
  // Written beside and renamed into place, so a reader never sees half of it; not flushed to the
  // disk first (QSaveFile would): what a crash loses is hashed again.
  const QString temp = path + u'.' + QString::number(::getpid()) + u'.' +
                       QString::number(quintptr(QThread::currentThreadId()), 16);
  // Process and thread ids keep concurrent writers off each other's temporary file.
  QFile file(temp);
  // The flush brings out write errors before the rename can replace the old index.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() ||
      !file.flush() ||
      ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
    file.remove();
  }
}

}  // namespace ombrix

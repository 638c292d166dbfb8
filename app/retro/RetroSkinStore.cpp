#include "retro/RetroSkinStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include "model/Lookups.h"
#include "retro/RetroSkinHashes.h"

namespace ombrix {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kMaxNameLength = 80;

// The text after the last "." of the last path component, or -1 when there is none. A leading
// "." names a hidden file, not an extension.
qsizetype extensionDot(const QString& name) {
  const qsizetype slash = name.lastIndexOf(u'/');
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= slash + 1) {
    return -1;
  }
  return dot;
}

QString withoutExtension(const QString& name) {
  const qsizetype dot = extensionDot(name);
  return dot < 0 ? name : name.left(dot);
}

QString extension(const QString& name) {
  const qsizetype dot = extensionDot(name);
  return dot < 0 ? QString() : name.mid(dot + 1);
}

bool keptInName(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
      return true;
    default:
      break;
  }
  return c == U' ' || c == U'-' || c == U'_' || c == U'.' || c == U'(' || c == U')';
}

qsizetype utf8Size(QStringView s) {
  return s.toUtf8().size();
}

// The first `n` user-perceived characters of `s`, fewer when they take more than `maxBytes` in
// UTF-8. A first character longer than that on its own (a letter under hundreds of marks) is cut
// between code points.
QString firstCharacters(const QString& s, qsizetype n, qsizetype maxBytes) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
  qsizetype count = 0;
  qsizetype end = 0;
  while (count < n) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0 || utf8Size(QStringView(s).left(next)) > maxBytes) {
      break;
    }
    end = next;
    ++count;
  }
  if (end > 0 || s.isEmpty()) {
    return s.left(end);
  }
  QString cut;
  for (const char32_t c : s.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    if (utf8Size(cut) + utf8Size(one) > maxBytes) {
      break;
    }
    cut += one;
  }
  return cut;
}

// The file at `path` when it is a regular file, at most `limit` bytes of it. The open never
// waits: a FIFO would hold open() until some writer came, and with it the thread that asked
// (and a quit that waits for that thread). What it is is known only once it is open.
RetroSkinRead readRegular(const QString& path, qint64 limit, bool followLinks) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
  const int fd = ::open(QFile::encodeName(path).constData(), flags);
  if (fd < 0) {
    // A link where none is followed is no skin file, like a FIFO.
    return {std::nullopt, errno == ELOOP && !followLinks ? QString() : qt_error_string(errno)};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return {};
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return {std::nullopt, file.errorString()};
  }
  QByteArray bytes = file.read(limit);
  if (file.error() != QFileDevice::NoError) {
    return {std::nullopt, file.errorString()};
  }
  return {std::move(bytes), {}};
}

// The skins in the order the store lists them: by name, as a file browser orders names.
void sortByName(std::vector<RetroSkin>& skins) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(skins.begin(), skins.end(), [&](const RetroSkin& a, const RetroSkin& b) {
    return compareRoomNames(a.name, b.name, collator) < 0;
  });
}

// The whole file, when it is a regular file (a link is not followed) of at most the skin file
// cap.
std::optional<QByteArray> readWhole(const QString& path) {
  RetroSkinRead read = readRegular(path, RetroSkinLimits::fileBytes + 1, false);
  if (!read.bytes || read.bytes->size() > RetroSkinLimits::fileBytes) {
    return std::nullopt;
  }
  return std::move(read.bytes);
}

}  // namespace

size_t qHash(const RetroSkin& skin, size_t seed) noexcept {
  return qHashMulti(seed, skin.id, skin.name);
}

QString RetroSkinError::description() const {
  const QString quoted = u"\u201C"_s + name + u"\u201D"_s;
  switch (kind) {
    case Kind::notASkin:
      return quoted + u" isn't a skin file (.wsz or .zip)."_s;
    case Kind::tooLarge:
      return quoted +
             u" is too large for a skin (over %1 MB)."_s.arg(RetroSkinLimits::fileBytes >> 20);
    case Kind::tooManyFiles:
      return quoted +
             u" holds too many files for a skin (over %1)."_s.arg(RetroSkinLimits::entries);
    case Kind::unpacksTooLarge:
      return quoted + u" unpacks to more than a skin needs (over %1 MB)."_s.arg(
                          RetroSkinLimits::totalBytes >> 20);
    case Kind::damaged:
      return quoted + u" is damaged or can't be unpacked."_s;
    case Kind::pictureTooLarge:
      return quoted +
             u" has pictures too large for a skin: \u201C%1\u201D is over %2 pixels a "
             u"side, or takes them over %3 megapixels in all."_s.arg(detail)
                 .arg(RetroSkinLimits::pictureSide)
                 .arg(RetroSkinLimits::picturePixels >> 20);
    case Kind::unfitPicture:
      return quoted +
             u": \u201C%1\u201D isn't a picture a skin can use (sprite sheets are BMP or "
             u"PNG files, cursors CUR or ANI files)."_s.arg(detail);
    case Kind::io:
      break;
  }
  return u"Couldn\u2019t save "_s + quoted + u": "_s + detail;
}

RetroSkin RetroSkinStore::builtIn() {
  return {QString::fromLatin1(kBuiltInId), QString::fromLatin1(kBuiltInName)};
}

RetroSkinStore::RetroSkinStore(QString directory) : m_directory(std::move(directory)) {}

QString RetroSkinStore::defaultDirectory() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) {
    base = QDir::tempPath();
  }
  return base + u"/Ombrix/Skins"_s;
}

std::vector<RetroSkin> RetroSkinStore::skins() const {
  std::vector<RetroSkin> found;
  const QDir dir(m_directory);
  // Regular files only: a link could stand for any file of the user's (or for none), and a FIFO
  // or a device would hold up whoever read it. Without QDir::System, Qt leaves out FIFOs,
  // sockets, devices and links to nothing; NoSymLinks the other links.
  const QStringList entries =
      dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
  for (const QString& entry : entries) {
    if (isSkinFileName(entry)) {
      found.push_back({entry, skinNameOfFile(entry)});
    }
  }
  sortByName(found);
  found.insert(found.begin(), builtIn());
  return found;
}

std::optional<RetroSkin> RetroSkinStore::skin(const QString& id) const {
  for (RetroSkin& s : skins()) {
    if (s.id == id) {
      return std::move(s);
    }
  }
  return std::nullopt;
}

RetroSkinInstall RetroSkinStore::installSkin(const QString& name, const QByteArray& data) const {
  if (std::optional<RetroSkinError> refused = checkSkinArchive(name, data)) {
    return {std::nullopt, std::move(refused)};
  }
  // Only a file of the same size can hold the same bytes, and of those only one whose hash is
  // the data's: that one is read to be sure (the hashes lie in a file anyone can edit). A file
  // whose hash is not known is read and hashed once.
  const QByteArray digest = skinDigest(data);
  const std::vector<SkinFileStat> present = listSkinFiles(m_directory);
  SkinHashes hashes = SkinHashes::load(m_directory);
  hashes.keepOnly(present);
  std::vector<RetroSkin> same;
  for (const SkinFileStat& file : present) {
    if (file.size != data.size()) {
      continue;
    }
    const QString path = m_directory + u'/' + file.name;
    std::optional<QByteArray> bytes;
    std::optional<QByteArray> hash = hashes.known(file);
    if (!hash) {
      bytes = readWhole(path);
      if (!bytes || bytes->size() != file.size) {
        continue;
      }
      hash = skinDigest(*bytes);
      hashes.remember(file, *hash);
    }
    if (*hash != digest) {
      continue;
    }
    if (!bytes) {
      bytes = readWhole(path);
    }
    if (bytes && *bytes == data) {
      same.push_back({file.name, skinNameOfFile(file.name)});
    }
  }
  if (!same.empty()) {
    hashes.save(m_directory);
    // Copies of one skin under several names: the first listed, as the picker shows them.
    sortByName(same);
    return {same.front(), std::nullopt};
  }
  if (!QDir().mkpath(m_directory)) {
    return {std::nullopt, RetroSkinError{RetroSkinError::Kind::io, name,
                                         u"the folder %1 could not be created"_s.arg(m_directory)}};
  }
  const QString base = skinDisplayName(name);
  const QString builtInId = QString::fromLatin1(kBuiltInId);
  QString candidate = base + u".wsz"_s;
  auto taken = [&](const QString& fileName) {
    const QFileInfo info(m_directory + u'/' + fileName);
    return info.exists() || info.isSymLink() || fileName == builtInId;
  };
  for (int n = 2; taken(candidate); ++n) {
    candidate = base + u' ' + QString::number(n) + u".wsz"_s;
  }
  QSaveFile file(m_directory + u'/' + candidate);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
    hashes.save(m_directory);
    return {std::nullopt, RetroSkinError{RetroSkinError::Kind::io, name, file.errorString()}};
  }
  // The new file's hash is known without reading it.
  if (const std::optional<SkinFileStat> written = statSkinFile(m_directory, candidate)) {
    hashes.remember(*written, digest);
  }
  hashes.save(m_directory);
  return {RetroSkin{candidate, skinNameOfFile(candidate)}, std::nullopt};
}

void RetroSkinStore::removeSkin(const QString& id) const {
  if (id == QLatin1StringView(kBuiltInId)) {
    return;
  }
  if (const std::optional<QString> file = plainFileName(id)) {
    QFile::remove(m_directory + u'/' + *file);
  }
}

std::optional<RetroSkinError> RetroSkinStore::checkSkin(const QString& id) const {
  const std::optional<QByteArray> bytes = readSkin(id);
  if (!bytes) {
    const bool large =
        plainFileName(id) && QFileInfo(m_directory + u'/' + id).size() > RetroSkinLimits::fileBytes;
    return RetroSkinError{
        large ? RetroSkinError::Kind::tooLarge : RetroSkinError::Kind::damaged, id, {}};
  }
  return checkSkinArchive(id, *bytes);
}

std::optional<QByteArray> RetroSkinStore::readSkin(const QString& id) const {
  const std::optional<QString> file = plainFileName(id);
  if (!file) {
    return std::nullopt;
  }
  return readWhole(m_directory + u'/' + *file);
}

RetroSkinRead readSkinFile(const QString& path, qint64 limit, bool followLinks) {
  return readRegular(path, limit, followLinks);
}

bool isSkinFileName(const QString& fileName) {
  const QString ext = extension(fileName).toLower();
  return ext == "wsz"_L1 || ext == "zip"_L1;
}

QString skinDisplayName(const QString& name) {
  QString safe;
  for (const char32_t c : withoutExtension(name).toUcs4()) {
    if (keptInName(c)) {
      safe.append(QString::fromUcs4(&c, 1));
    } else {
      safe.append(u'_');
    }
  }
  safe = safe.trimmed();
  if (safe.isEmpty()) {
    return u"Skin"_s;
  }
  return firstCharacters(safe, kMaxNameLength, kMaxNameBytes);
}

QString skinNameOfFile(const QString& fileName) {
  QString name = withoutExtension(fileName);
  name.replace(u'_', u' ');
  return name;
}

std::optional<QString> plainFileName(const QString& name) {
  if (name.isEmpty() || name == "."_L1 || name == ".."_L1 || name.contains(u'/') ||
      name.contains(QChar(u'\0'))) {
    return std::nullopt;
  }
  return name;
}

}  // namespace ombrix

#include "retro/RetroResolver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "retro/RetroSkinStore.h"

namespace ombrix {

using namespace Qt::StringLiterals;

namespace {

std::optional<QByteArray> readFile(const QString& path) {
  if (!QFileInfo(path).isFile()) {
    return std::nullopt;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    return std::nullopt;
  }
  return bytes;
}

QString cleanRoot(const QString& folder) {
  if (folder.isEmpty()) {
    return {};
  }
  return QDir::cleanPath(QDir(folder).absolutePath());
}

}  // namespace

QByteArray RetroAnswer::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) {
      return value;
    }
  }
  return {};
}

RetroResolver::RetroResolver(QString pageFolder, SkinData skinData)
    : m_root(cleanRoot(pageFolder)), m_skinData(std::move(skinData)) {}

QByteArray RetroResolver::mimeType(const QString& path) {
  const QString last = path.mid(path.lastIndexOf(u'/') + 1);
  const qsizetype dot = last.lastIndexOf(u'.');
  const QString ext = dot < 0 ? QString() : last.mid(dot + 1).toLower();
  if (ext == "html"_L1) {
    return "text/html";
  }
  if (ext == "js"_L1 || ext == "mjs"_L1) {
    return "text/javascript";
  }
  if (ext == "css"_L1) {
    return "text/css";
  }
  if (ext == "json"_L1) {
    return "application/json";
  }
  if (ext == "png"_L1) {
    return "image/png";
  }
  if (ext == "svg"_L1) {
    return "image/svg+xml";
  }
  return "application/octet-stream";
}

std::optional<QByteArray> RetroResolver::resolveResource(const QUrl& url) const {
  // Fully decoded, so "%2e%2e" and "..%2F" are seen as the ".." and "/" they stand for.
  const QString path = url.path(QUrl::FullyDecoded);
  if (path.contains(QChar(u'\0'))) {
    return std::nullopt;
  }
  const QString host = url.host();
  if (host == "app"_L1) {
    if (m_root.isEmpty()) {
      return std::nullopt;
    }
    const QString relative = (path.isEmpty() || path == "/"_L1) ? u"index.html"_s : path.mid(1);
    const QString file = QDir::cleanPath(m_root + u'/' + relative);
    // A prefix compare against the root plus "/": a sibling "retro2" is not inside "retro".
    if (file != m_root && !file.startsWith(m_root + u'/')) {
      return std::nullopt;
    }
    // The web channel's client ships inside the web channel library. The page loads it as one of
    // its own scripts, in its place before the bridge: a script the engine injects can miss a
    // document whose renderer was just replaced, and that page never reaches the app.
    if (file == m_root + u"/js/qwebchannel.js"_s) {
      return readFile(u":/qtwebchannel/qwebchannel.js"_s);
    }
    return readFile(file);
  }
  if (host == "skins"_L1) {
    if (!m_skinData) {
      return std::nullopt;
    }
    return m_skinData(path.mid(1));
  }
  return std::nullopt;
}

RetroAnswer RetroResolver::answer(const QUrl& url) const {
  std::optional<QByteArray> bytes = resolveResource(url);
  if (!bytes) {
    return {};
  }
  RetroAnswer a;
  a.status = 200;
  // The folder's start page stands in for an empty path, and is typed as what it is.
  QString path = url.path(QUrl::FullyDecoded);
  if (url.host() == "app"_L1 && (path.isEmpty() || path == "/"_L1)) {
    path = u"/index.html"_s;
  }
  a.headers = {{"Content-Type", mimeType(path)},
               {"Content-Length", QByteArray::number(bytes->size())},
               {"Access-Control-Allow-Origin", "ombrix://app"},
               {"Cache-Control", "no-cache"}};
  a.body = std::move(*bytes);
  return a;
}

QString retroPageFolder() {
  const QString exe = QCoreApplication::applicationDirPath();
  for (const QString& candidate : {exe + u"/retro"_s, exe + u"/../share/ombrix/retro"_s}) {
    if (QFileInfo(candidate + u"/index.html"_s).isFile()) {
      return QDir::cleanPath(candidate);
    }
  }
  return {};
}

RetroResolver::SkinData retroSkinReader(QString pageFolder, QString userSkinFolder) {
  return [pageFolder = std::move(pageFolder), store = RetroSkinStore(std::move(userSkinFolder))](
             const QString& requested) -> std::optional<QByteArray> {
    const std::optional<QString> name = plainFileName(requested.mid(requested.lastIndexOf(u'/') + 1));
    if (!name) {
      return std::nullopt;
    }
    const bool builtIn = *name == QLatin1StringView(RetroSkinStore::kBuiltInId) &&
                         !pageFolder.isEmpty() && QFileInfo(pageFolder).isDir();
    const std::optional<QByteArray> file =
        builtIn ? readFile(pageFolder + u"/skins/"_s + *name) : store.readSkin(*name);
    if (!file) {
      return std::nullopt;
    }
    // The page reads the archive made here from what the check unpacked, never the file: the
    // page's unpacker and the check's could find different entries in one file.
    return packSkinForPage(*name, *file).archive;
  };
}

}  // namespace ombrix

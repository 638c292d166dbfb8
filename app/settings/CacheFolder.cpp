/*
 * Decides whether a folder may be deleted as the application's cache, deletes it, and shows a
 * folder in the desktop's file manager. remove() goes on only after isOwnCacheFolder() agrees, and
 * both clean the path the same way, so the spelling that was checked is the one deleted.
 */
#include "settings/CacheFolder.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include "shell/AppIdentity.h"

namespace ombrix::cachefolder {

using namespace Qt::StringLiterals;

namespace {

QString cleaned(const QString& path) {
  return path.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(path));
}

}  // namespace

// Cleaning drops a trailing slash, so "/data/cache/app/" yields the name "app", which must equal
// the running application's id exactly.
bool isOwnCacheFolder(const QString& folder) {
  const QString path = cleaned(folder);
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
    return false;
  }
  const QString name = QFileInfo(path).fileName();
  const QString appId = runningAppId();
  if (appId.isEmpty() || appId == u"." || appId == u".." || name != appId) {
    return false;
  }
  const QString refused[] = {
      u"/"_s,
      cleaned(QDir::homePath()),
      cleaned(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)),
      cleaned(QDir::tempPath()),
  };
  for (const QString& other : refused) {
    if (!other.isEmpty() && path == other) {
      return false;
    }
  }
  return true;
}

// A folder that does not exist counts as removed; false means refused or not fully deleted.
bool remove(const QString& folder) {
  if (!isOwnCacheFolder(folder)) {
    return false;
  }
  const QString path = cleaned(folder);
  const QFileInfo info(path);
  // Tested before exists(), which follows links and reports a dangling one as missing. Only the
  // link goes; its target stays.
  if (info.isSymLink()) {
    return QFile::remove(path);
  }
  if (!info.exists()) {
    return true;
  }
  return QDir(path).removeRecursively();
}

void reveal(const QString& folder) {
  const QUrl url = QUrl::fromLocalFile(cleaned(folder));
  QDBusMessage call = QDBusMessage::createMethodCall(
      u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
      u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
  call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    QDesktopServices::openUrl(url);
    return;
  }
  // The application owns the watcher, so the reply is handled after this function returns; an
  // error reply falls back to opening the folder itself.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [url](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) {
                       QDesktopServices::openUrl(url);
                     }
                     finished->deleteLater();
                   });
}

}  // namespace ombrix::cachefolder

/*
 * Finds the one executable an update may replace, checks that the user may replace it, and swaps
 * in a staged download. The functions share no state: callers pass the install path along, and the
 * check turns down the empty path that a failed lookup gives. The staged file is never moved
 * itself; a verified copy built beside the install is.
 */
#include "shell/update/UpdateInstaller.h"

#include "shell/update/UpdateCrypto.h"
#include "shell/update/UpdateFeed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <unistd.h>
#include <cstdio>

namespace ombrix::update {

QString installPathFromEnvironment(const QProcessEnvironment& environment) {
  const auto path = environment.value(QStringLiteral("APPIMAGE"));
  const QFileInfo info(path);
  return !path.isEmpty() && info.isAbsolute() && info.isFile() ? info.absoluteFilePath()
                                                               : QString();
}

bool canReplaceInstall(const QString& installPath) {
  if (installPath.isEmpty()) {
    return false;
  }
  // Renaming over a file changes its folder's entry, so a writable file in a read-only folder is
  // not enough.
  const QFileInfo file(installPath);
  const QFileInfo folder(file.absolutePath());
  return file.isFile() && file.isWritable() && folder.isDir() && folder.isWritable();
}

QString stagedFileName(const UpdateEntry& entry) {
  const auto name = entry.url.fileName();
  // "app-2.AppImage" is kept, while ".hidden" and "app.part" fall back to the name built from the
  // version.
  const bool plain = !name.isEmpty() && !name.startsWith(QLatin1Char('.')) &&
                     !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                     !name.contains(QChar(0)) && !name.endsWith(QLatin1String(".part")) &&
                     name.size() <= 200;
  return plain ? name : QStringLiteral("Ombrix-%1").arg(entry.version);
}

QString replaceInstall(const QString& stagedPath, const QByteArray& sha256, qint64 length,
                       const QString& installPath) {
  QFile source(stagedPath);
  if (!source.open(QIODevice::ReadOnly)) {
    return QStringLiteral("The downloaded update is gone: %1").arg(source.errorString());
  }
  // The copy shares the install's folder because rename(2) cannot cross file systems. Each early
  // return below lets its destructor delete it.
  QTemporaryFile copy(QFileInfo(installPath).absolutePath() +
                      QStringLiteral("/.ombrix-update-XXXXXX"));
  if (!copy.open()) {
    return QStringLiteral("Could not write next to %1: %2").arg(installPath, copy.errorString());
  }
  Sha256 hash;
  qint64 copied = 0;
  QByteArray buffer(1 << 16, Qt::Uninitialized);
  while (true) {
    const auto n = source.read(buffer.data(), buffer.size());
    if (n < 0) {
      return QStringLiteral("Could not read the downloaded update: %1").arg(source.errorString());
    }
    if (n == 0) {
      break;
    }
    copied += n;
    // Stops before an oversized chunk is written. With a length of 100000, full reads give 65536
    // and then 34464 bytes; one byte more makes 100001, and the length test below fails.
    if (copied > length) {
      break;
    }
    hash.add(buffer.constData(), n);
    if (copy.write(buffer.constData(), n) != n) {
      return QStringLiteral("Could not write next to %1: %2").arg(installPath, copy.errorString());
    }
  }
  // The staged file was verified when it was downloaded; what is moved into place is verified
  // again, byte for byte as it is written.
  if (copied != length || hash.result() != sha256) {
    return QStringLiteral(
        "The downloaded update changed since it was verified; it was not "
        "installed.");
  }
  // The bytes must be on disk before the rename, or a crash could leave the install's name on
  // incomplete data. The temporary file starts private to its owner, so the execute and read
  // rights are added here.
  if (!copy.flush() || ::fsync(copy.handle()) != 0 ||
      !copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                           QFileDevice::ReadOther | QFileDevice::ExeOther)) {
    return QStringLiteral("Could not write next to %1: %2").arg(installPath, copy.errorString());
  }
  // QFile::rename refuses to replace a file; rename(2) replaces it atomically.
  if (std::rename(QFile::encodeName(copy.fileName()).constData(),
                  QFile::encodeName(installPath).constData()) != 0) {
    return QStringLiteral("Could not replace %1.").arg(installPath);
  }
  // The copy is now the install, so the destructor must no longer remove it.
  copy.setAutoRemove(false);
  return {};
}

}  // namespace ombrix::update

#pragma once

// Putting a staged update in place. Only a self-contained install replaces itself: one executable
// file (an AppImage, whose runtime names it in $APPIMAGE) in a folder the user may write. Anything
// else (a distribution package, a system folder) is left to its package manager.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace ombrix::update {

struct UpdateEntry;

// The self-contained executable this process runs from, or empty: $APPIMAGE when it names an
// existing file by an absolute path.
QString installPathFromEnvironment(const QProcessEnvironment& environment);

// Whether `installPath` names a file that this user can replace (the file and its folder are
// writable).
bool canReplaceInstall(const QString& installPath);

// The plain file name a staged update gets: the last segment of its address when that is an
// ordinary name, otherwise "Ombrix-<version>". Never a path.
QString stagedFileName(const UpdateEntry& entry);

// Copies `stagedPath` next to `installPath`, hashing the bytes as they are copied; only when they
// are exactly `length` bytes with SHA-256 `sha256` is the copy made executable and renamed over
// `installPath` (one atomic step). Returns an error text, or empty on success; on failure the
// install is untouched and no copy is left behind.
QString replaceInstall(const QString& stagedPath, const QByteArray& sha256, qint64 length,
                       const QString& installPath);

}  // namespace ombrix::update

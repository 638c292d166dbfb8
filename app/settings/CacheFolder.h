#pragma once

// The app's own cache folder, as Reset Cache removes it and the file manager shows it.

#include <QString>

#include <functional>

namespace ombrix::cachefolder {

// Whether `folder` may be removed as the app's cache folder: an absolute path whose last name is
// the running app id, and none of "/", the home folder, the cache root or the temporary folder.
// The name is all that is checked, so a cache path that points anywhere else is left alone.
bool isOwnCacheFolder(const QString& folder);

// Removes the folder with everything in it when isOwnCacheFolder allows it; a folder that is a
// symbolic link loses the link only, never what it points at. True when nothing of it is left.
bool remove(const QString& folder);

// Shows the folder in the file manager (org.freedesktop.FileManager1 on the session bus, with
// the folder selected), else opens the folder itself. Returns at once.
void reveal(const QString& folder);

}  // namespace ombrix::cachefolder

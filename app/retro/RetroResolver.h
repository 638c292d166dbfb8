#pragma once

// The answers of the "ombrix" URL scheme, apart from any web engine: host "app" serves the Retro
// page folder (and "js/qwebchannel.js", the web channel's client, from that library's resources),
// host "skins" serves skin archives by file name, as the skin reader gives them. Everything else
// is 404.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace ombrix {

struct RetroAnswer {
  int status = 404;
  // Exactly the four fields of a 200 answer, none for a 404.
  std::vector<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  QByteArray header(const QByteArray& name) const;
};

class RetroResolver {
 public:
  // Reads a skin archive by the file name the page asked for.
  using SkinData = std::function<std::optional<QByteArray>(const QString& fileName)>;

  // `pageFolder` empty: the app has no page folder and host "app" serves nothing.
  RetroResolver(QString pageFolder, SkinData skinData);

  // The bytes a URL stands for, or nothing.
  std::optional<QByteArray> resolveResource(const QUrl& url) const;
  // The whole answer: 200 with its headers and the bytes, or 404 with neither.
  RetroAnswer answer(const QUrl& url) const;

  // The Content-Type for a path, by the extension of its last component.
  static QByteArray mimeType(const QString& path);

 private:
  QString m_root;  // cleaned absolute path, or empty
  SkinData m_skinData;
};

// The Retro page folder of this executable: "retro" beside it (the build tree), else
// "../share/ombrix/retro" from it (an installed copy); empty when neither exists.
QString retroPageFolder();

// The skin reader of the Retro window: the built-in skin from the page folder's "skins" folder,
// every other name from the user's skin folder, each handed on as packSkinForPage writes it (a
// file the check refuses reads nothing). The name is reduced to its last path component; "", "."
// and ".." read nothing. Takes as long as the check: up to tens of milliseconds. May run on any
// thread.
RetroResolver::SkinData retroSkinReader(QString pageFolder, QString userSkinFolder);

}  // namespace ombrix

#pragma once

// The album art of the media-controls entry as a file the desktop can read: a PNG in the user's
// runtime folder ($XDG_RUNTIME_DIR/<app id>/, mode 0700), readable by the user alone (0600).
// Only the current picture is kept: a new one replaces the file, clear() removes it.
//
// Encoding and writing run on a worker thread; the address changes (urlChanged) once the file is
// in place. GUI thread only.

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

namespace ombrix {

class NowPlayingArtFile : public QObject {
  Q_OBJECT

 public:
  // `directory` empty: no files are written and url() stays empty.
  explicit NowPlayingArtFile(QString directory, QObject* parent = nullptr);
  ~NowPlayingArtFile() override;
  Q_DISABLE_COPY(NowPlayingArtFile)

  // The folder under $XDG_RUNTIME_DIR; empty when the variable is unset or not absolute.
  static QString defaultDirectory();

  // Shows `image`, known by `key`: the same key again does nothing; another one removes the
  // previous file and writes a new one.
  void setImage(const QString& key, const QImage& image);
  // Removes the file; the address becomes empty.
  void clear();

  // The file of the current key, empty while it is being written or when there is none.
  QUrl url() const { return m_url; }
  const QString& key() const { return m_key; }

 Q_SIGNALS:
  void urlChanged();

 private:
  void removeFile();
  void setUrl(QUrl url);

  QString m_directory;
  QString m_key;
  QString m_path;  // the file on disk, of m_key once written
  QUrl m_url;
};

// Writes `image` as a PNG to `path` with mode 0600 (through a temporary file in the same folder,
// so that readers never see half a file). False when it cannot.
bool writePrivatePng(const QImage& image, const QString& path);

}  // namespace ombrix

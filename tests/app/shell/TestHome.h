/*
 * Points a test's environment at its own folders and gives it byte-level file access. Constructing
 * the guard saves both variables before overriding them, and the destructor puts them back, so
 * code that reads them has to run while the guard lives. The environment belongs to the whole
 * process: two guards must be nested, not overlapped.
 */
#pragma once

// A private configuration and cache home for one test: XDG_CONFIG_HOME and XDG_CACHE_HOME point
// into a temporary folder while it lives, so nothing touches the real home.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <QVariant>

#include <ostream>

#include <gtest/gtest.h>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QVariant& value, std::ostream* out) {
  *out << value.metaType().name() << '(' << value.toString().toStdString() << ')';
}

namespace ombrix {

class TestHome {
 public:
  TestHome()
      : m_oldConfig(qgetenv("XDG_CONFIG_HOME")),
        m_oldCache(qgetenv("XDG_CACHE_HOME")),
        m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")),
        m_hadCache(qEnvironmentVariableIsSet("XDG_CACHE_HOME")) {
    EXPECT_TRUE(m_dir.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheDir()));
  }
  ~TestHome() {
    restore("XDG_CONFIG_HOME", m_hadConfig, m_oldConfig);
    restore("XDG_CACHE_HOME", m_hadCache, m_oldCache);
  }
  Q_DISABLE_COPY(TestHome)

  QString configDir() const { return m_dir.filePath(QStringLiteral("config")); }
  QString cacheDir() const { return m_dir.filePath(QStringLiteral("cache")); }
  QString path(const QString& name) const { return m_dir.filePath(name); }

 private:
  // An unset variable and an empty one both read as an empty array, so the flag saved beside the
  // value decides between setting it back and removing it.
  static void restore(const char* name, bool had, const QByteArray& old) {
    if (had) {
      qputenv(name, old);
    } else {
      qunsetenv(name);
    }
  }

  QTemporaryDir m_dir;
  QByteArray m_oldConfig;
  QByteArray m_oldCache;
  bool m_hadConfig;
  bool m_hadCache;
};

// An unreadable file and an empty one give the same result.
inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening does not create missing folders, so the parent of the path must exist. A failed open is
// a fatal failure that leaves this function only; the calling test goes on.
inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
}

}  // namespace ombrix

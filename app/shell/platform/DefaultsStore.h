#pragma once

// The user defaults of one application domain: a QSettings file in a JSON format that keeps the
// types of its values (Booleans, integers, doubles, strings, lists, maps and binary data), where an
// INI file would turn them all into strings.
//
// Reads never write. A file that cannot be parsed reads as empty and stays untouched until the
// first write; that write keeps a copy of it beside (".unreadable"), so nothing the user set is
// lost to a bad read.

#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace ombrix {

class DefaultsStore {
 public:
  // A store over one settings file. It is never the standard store, whatever its path.
  explicit DefaultsStore(const QString& filePath);
  ~DefaultsStore();
  Q_DISABLE_COPY(DefaultsStore)

  // The application's own store: the domain of the running app id under $XDG_CONFIG_HOME. The
  // one-time migration runs only over a store opened here.
  static std::unique_ptr<DefaultsStore> openStandard();
  // Where the defaults of an application domain (an app id) are kept.
  static QString domainPath(const QString& domain);
  // The whole stored dictionary of another domain; empty when it is missing or unreadable.
  static QVariantMap readDomain(const QString& domain);

  bool isStandard() const { return m_standard; }
  // False when the file exists but could not be parsed.
  bool isReadable() const { return m_readable; }
  QString filePath() const;

  // The stored value, or an invalid QVariant when the key is absent.
  QVariant value(const QString& key) const;
  bool contains(const QString& key) const;
  // Writing an invalid QVariant removes the key.
  void setValue(const QString& key, const QVariant& value);
  void remove(const QString& key);
  QVariantMap dictionary() const;
  // Writes pending changes to disk now (they are otherwise written on the next event-loop turn).
  void sync();
  // sync(); false when the file could not be written (a read-only folder, a full disk), now or
  // at an earlier write.
  bool save();

  // The registered QSettings format (registered on first use).
  static QSettings::Format format();

 private:
  void preserveUnreadableFile();

  std::unique_ptr<QSettings> m_settings;
  bool m_standard = false;
  bool m_readable = true;
  bool m_preserved = false;
};

}  // namespace ombrix

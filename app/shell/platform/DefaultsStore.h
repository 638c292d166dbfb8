#pragma once

// The user defaults of one application domain: a JSON settings file that keeps the types of its
// values (Booleans, integers, doubles, strings, lists, maps and binary data), where an INI file
// would turn them all into strings. The same format is registered with QSettings (format()).
//
// The store holds every value in memory. A write (on the next event-loop turn after a change, or
// at sync()) takes the file's lock, reads the file as it is on disk at that moment and writes it
// back whole with this store's changes (its values of the keys it set or removed since its last
// write), so that two processes writing at once keep each other's keys.
//
// Reads never write. A file that cannot be read (it does not parse, or cannot be opened) stays
// untouched until a write finds it so, whether it was so at launch or became so later; that write
// first keeps it whole beside the file (".unreadable") and then writes every value the store
// holds, not only its changes, so that nothing the user set is lost to a bad read. When the copy
// cannot be made (a full disk), the file is left as it is and the write fails.

#include <QSet>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class QObject;

namespace ombrix {

class DefaultsStore {
 public:
  // A store over one settings file. It is never the standard store, whatever its path.
  explicit DefaultsStore(const QString& filePath);
  // Writes what is still unwritten.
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
  // False when the file exists but could not be read, when the store was made or at its last
  // write (until a write replaces it).
  bool isReadable() const { return m_readable; }
  QString filePath() const { return m_path; }

  // The stored value, or an invalid QVariant when the key is absent.
  QVariant value(const QString& key) const;
  bool contains(const QString& key) const;
  // Writing an invalid QVariant removes the key.
  void setValue(const QString& key, const QVariant& value);
  void remove(const QString& key);
  QVariantMap dictionary() const;
  // Writes pending changes to disk now (they are otherwise written on the next event-loop turn).
  void sync();
  // sync(); false when changes are left unwritten: the file could not be written (a read-only
  // folder, a full disk), or it could not be read and no copy of it could be kept. Unwritten
  // changes stay and go with the next write.
  bool save();

  // The registered QSettings format (registered on first use).
  static QSettings::Format format();

 private:
  void changed(const QString& key);
  bool write();

  QString m_path;
  QVariantMap m_values;
  QSet<QString> m_changed;           // keys set or removed since the last write
  std::unique_ptr<QObject> m_turns;  // the context of the write on the next event-loop turn
  bool m_writeQueued = false;
  bool m_standard = false;
  bool m_readable = true;
};

}  // namespace ombrix

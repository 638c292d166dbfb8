#include "shell/platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLockFile>
#include <QObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <limits>
#include <optional>
#include <utility>

#include "shell/AppIdentity.h"

namespace ombrix {
namespace {

// Binary data has no JSON type of its own; it is written as an object with this one member.
constexpr QLatin1StringView kDataMember{"$data"};

QJsonValue toJson(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
      return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const qulonglong number = value.toULongLong();
      if (number <= qulonglong(std::numeric_limits<qint64>::max())) {
        return qint64(number);
      }
      return double(number);
    }
    case QMetaType::Float:
    case QMetaType::Double:
      return value.toDouble();
    case QMetaType::QString:
      return value.toString();
    case QMetaType::QByteArray:
      return QJsonObject{{kDataMember, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      QJsonArray array;
      for (const QVariant& element : value.toList()) {
        array.append(toJson(element));
      }
      return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
      QJsonObject object;
      const QVariantMap map = value.toMap();
      for (auto it = map.cbegin(); it != map.cend(); ++it) {
        object.insert(it.key(), toJson(it.value()));
      }
      return object;
    }
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
      return QJsonValue::Null;
    default:
      return QJsonValue::fromVariant(value);
  }
}

QVariant fromJson(const QJsonValue& json) {
  switch (json.type()) {
    case QJsonValue::Bool:
      return json.toBool();
    case QJsonValue::Double:
      // Integers in the text come back as qlonglong, everything else as double.
      return json.toVariant();
    case QJsonValue::String:
      return json.toString();
    case QJsonValue::Array: {
      QVariantList list;
      for (const QJsonValue& element : json.toArray()) {
        list.append(fromJson(element));
      }
      return list;
    }
    case QJsonValue::Object: {
      const QJsonObject object = json.toObject();
      if (object.size() == 1 && object.value(kDataMember).isString()) {
        const auto decoded =
            QByteArray::fromBase64Encoding(object.value(kDataMember).toString().toLatin1(),
                                           QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) {
          return *decoded;
        }
      }
      QVariantMap map;
      for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        map.insert(it.key(), fromJson(it.value()));
      }
      return map;
    }
    case QJsonValue::Null:
      return QVariant::fromValue(nullptr);
    case QJsonValue::Undefined:
      break;
  }
  return {};
}

bool parseJsonSettings(const QByteArray& text, QSettings::SettingsMap& map) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    return false;
  }
  const QJsonObject object = document.object();
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    map.insert(it.key(), fromJson(it.value()));
  }
  return true;
}

bool readJsonSettings(QIODevice& device, QSettings::SettingsMap& map) {
  return parseJsonSettings(device.readAll(), map);
}

bool writeJsonSettings(QIODevice& device, const QSettings::SettingsMap& map) {
  QJsonObject object;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    object.insert(it.key(), toJson(it.value()));
  }
  const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
  return device.write(text) == text.size();
}

DefaultsStore* g_syncAtExit = nullptr;

// How long a write waits for another process's write of the same file (a write takes
// milliseconds; the lock of a process that died is taken over at once).
constexpr int kLockWaitMs = 5000;

// The settings file as it is on disk at one moment.
struct DiskFile {
  enum class State { missing, readable, unreadable };
  State state = State::missing;
  QVariantMap values;               // readable
  std::optional<QByteArray> bytes;  // unreadable: what it holds, when it could be read at all
};

DiskFile readDiskFile(const QString& path) {
  QFile file(path);
  if (!file.exists()) {
    return {};
  }
  if (!file.open(QIODevice::ReadOnly)) {
    return {DiskFile::State::unreadable, {}, std::nullopt};
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    return {DiskFile::State::unreadable, {}, std::nullopt};
  }
  // An empty file holds no values; it is no damage to keep.
  QSettings::SettingsMap values;
  if (bytes.isEmpty() || parseJsonSettings(bytes, values)) {
    return {DiskFile::State::readable, values, std::nullopt};
  }
  return {DiskFile::State::unreadable, {}, std::move(bytes)};
}

// `bytes` whole at `path`, or nothing changed there.
bool writeWhole(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

QSettings::Format DefaultsStore::format() {
  static const QSettings::Format registered =
      QSettings::registerFormat(QStringLiteral("json"), readJsonSettings, writeJsonSettings);
  return registered;
}

DefaultsStore::DefaultsStore(const QString& filePath)
    : m_path(filePath), m_turns(std::make_unique<QObject>()) {
  DiskFile disk = readDiskFile(filePath);
  m_readable = disk.state != DiskFile::State::unreadable;
  m_values = std::move(disk.values);
}

DefaultsStore::~DefaultsStore() {
  if (g_syncAtExit == this) {
    g_syncAtExit = nullptr;
  }
  write();
}

std::unique_ptr<DefaultsStore> DefaultsStore::openStandard() {
  auto store = std::make_unique<DefaultsStore>(domainPath(runningAppId()));
  store->m_standard = true;
  // Changes are written on the next event-loop turn; the last ones before quitting must not wait
  // for a turn that never comes.
  g_syncAtExit = store.get();
  static bool routineAdded = false;
  if (!routineAdded && QCoreApplication::instance() != nullptr) {
    routineAdded = true;
    qAddPostRoutine([] {
      if (g_syncAtExit != nullptr) {
        g_syncAtExit->sync();
      }
    });
  }
  return store;
}

QString DefaultsStore::domainPath(const QString& domain) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + domain +
         QStringLiteral(".json");
}

QVariantMap DefaultsStore::readDomain(const QString& domain) {
  const QString path = domainPath(domain);
  if (!QFile::exists(path)) {
    return {};
  }
  return DefaultsStore(path).dictionary();
}

QVariant DefaultsStore::value(const QString& key) const {
  return m_values.value(key);
}

bool DefaultsStore::contains(const QString& key) const {
  return m_values.contains(key);
}

void DefaultsStore::setValue(const QString& key, const QVariant& value) {
  if (!value.isValid()) {
    remove(key);
    return;
  }
  m_values.insert(key, value);
  changed(key);
}

void DefaultsStore::remove(const QString& key) {
  m_values.remove(key);
  changed(key);
}

QVariantMap DefaultsStore::dictionary() const {
  return m_values;
}

void DefaultsStore::sync() {
  write();
}

bool DefaultsStore::save() {
  return write();
}

void DefaultsStore::changed(const QString& key) {
  m_changed.insert(key);
  if (m_writeQueued) {
    return;
  }
  m_writeQueued = true;
  QTimer::singleShot(0, m_turns.get(), [this] {
    m_writeQueued = false;
    write();
  });
}

bool DefaultsStore::write() {
  if (m_changed.isEmpty()) {
    return true;
  }
  if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
    return false;
  }
  // The lock file QSettings takes for this file too.
  QLockFile lock(m_path + QStringLiteral(".lock"));
  if (!lock.tryLock(kLockWaitMs)) {
    return false;
  }
  // The file as it is now: another process, or a person with an editor, may have changed it
  // since this store last read or wrote it.
  DiskFile disk = readDiskFile(m_path);
  QVariantMap next;
  switch (disk.state) {
    case DiskFile::State::missing:
      break;
    case DiskFile::State::readable:
      next = std::move(disk.values);
      break;
    case DiskFile::State::unreadable:
      m_readable = false;
      if (!disk.bytes || !writeWhole(m_path + QStringLiteral(".unreadable"), *disk.bytes)) {
        qWarning("settings: %s cannot be read and no copy of it could be kept; left as it is",
                 qUtf8Printable(m_path));
        return false;
      }
      // Nothing of the file can be told apart: every value this store holds goes in.
      next = m_values;
      break;
  }
  for (const QString& key : std::as_const(m_changed)) {
    const auto held = m_values.constFind(key);
    if (held != m_values.cend()) {
      next.insert(key, *held);
    } else {
      next.remove(key);
    }
  }
  QSaveFile file(m_path);
  if (!file.open(QIODevice::WriteOnly) || !writeJsonSettings(file, next) || !file.commit()) {
    return false;
  }
  m_values = std::move(next);
  m_changed.clear();
  m_readable = true;
  return true;
}

}  // namespace ombrix

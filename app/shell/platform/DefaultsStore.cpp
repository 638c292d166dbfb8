#include "shell/platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStandardPaths>
#include <QStringList>

#include <limits>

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

bool readJsonSettings(QIODevice& device, QSettings::SettingsMap& map) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(device.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    return false;
  }
  const QJsonObject object = document.object();
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    map.insert(it.key(), fromJson(it.value()));
  }
  return true;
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

}  // namespace

QSettings::Format DefaultsStore::format() {
  static const QSettings::Format registered =
      QSettings::registerFormat(QStringLiteral("json"), readJsonSettings, writeJsonSettings);
  return registered;
}

DefaultsStore::DefaultsStore(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, format())) {
  // QSettings shares one parsed copy of a file between its instances in the process and reports
  // a format error only to the instance that parsed it, so the file is checked here.
  QFile file(filePath);
  if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
    QSettings::SettingsMap parsed;
    m_readable = readJsonSettings(file, parsed);
  }
}

DefaultsStore::~DefaultsStore() {
  if (g_syncAtExit == this) {
    g_syncAtExit = nullptr;
  }
}

std::unique_ptr<DefaultsStore> DefaultsStore::openStandard() {
  auto store = std::make_unique<DefaultsStore>(domainPath(runningAppId()));
  store->m_standard = true;
  // QSettings writes on the next event-loop turn; the last changes before quitting must not wait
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

QString DefaultsStore::filePath() const {
  return m_settings->fileName();
}

QVariant DefaultsStore::value(const QString& key) const {
  return m_settings->value(key);
}

bool DefaultsStore::contains(const QString& key) const {
  return m_settings->contains(key);
}

void DefaultsStore::setValue(const QString& key, const QVariant& value) {
  if (!value.isValid()) {
    remove(key);
    return;
  }
  preserveUnreadableFile();
  m_settings->setValue(key, value);
}

void DefaultsStore::remove(const QString& key) {
  preserveUnreadableFile();
  m_settings->remove(key);
}

QVariantMap DefaultsStore::dictionary() const {
  QVariantMap map;
  const QStringList keys = m_settings->allKeys();
  for (const QString& key : keys) {
    map.insert(key, m_settings->value(key));
  }
  return map;
}

void DefaultsStore::sync() {
  m_settings->sync();
}

bool DefaultsStore::save() {
  m_settings->sync();
  // A file that could not be parsed (FormatError) is still written over, its copy kept.
  return m_settings->status() != QSettings::AccessError;
}

void DefaultsStore::preserveUnreadableFile() {
  if (m_readable || m_preserved) {
    return;
  }
  m_preserved = true;
  const QString copy = filePath() + QStringLiteral(".unreadable");
  QFile::remove(copy);
  if (!QFile::copy(filePath(), copy)) {
    qWarning("settings: could not keep a copy of the unreadable settings file");
  }
}

}  // namespace ombrix

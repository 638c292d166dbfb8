/*
 * Maps the updater's settings onto keys of the shared settings store. Reads check the stored type,
 * because the file can be edited by hand, and setters go through write, which saves at once.
 */
#include "shell/UpdaterStore.h"

#include <QVariant>

#include "shell/platform/DefaultsStore.h"

namespace ombrix {

namespace {
QString key(const char* name) {
  return QString::fromLatin1(name);
}
}  // namespace

QString UpdaterStore::stringValue(const char* name) const {
  const QVariant value = m_store.value(key(name));
  // A value of another type, such as a number, reads as a null string, the same as a missing key.
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void UpdaterStore::write(const char* name, const QVariant& value) {
  m_store.setValue(key(name), value);
  // Writes now instead of on the store's next event-loop turn.
  m_store.sync();
}

QString UpdaterStore::channelValue() const {
  return stringValue(update::kChannelKey);
}

void UpdaterStore::setChannelValue(const QString& value) {
  write(update::kChannelKey, value);
}

std::optional<bool> UpdaterStore::automaticUpdates() const {
  const QVariant value = m_store.value(key(update::kAutomaticKey));
  if (value.typeId() == QMetaType::Bool) {
    return value.toBool();
  }
  // Written by hand as text.
  if (value.typeId() == QMetaType::QString &&
      (value.toString() == u"true" || value.toString() == u"false")) {
    return value.toString() == u"true";
  }
  // Missing or anything else, "True" and 1 included, counts as not set.
  return std::nullopt;
}

void UpdaterStore::setAutomaticUpdates(bool on) {
  write(update::kAutomaticKey, on);
}

QDateTime UpdaterStore::lastCheck() const {
  return QDateTime::fromString(stringValue(update::kLastCheckKey), Qt::ISODateWithMs);
}

void UpdaterStore::setLastCheck(const QDateTime& when) {
  // Stored in UTC so the text keeps its meaning if the time zone changes.
  write(update::kLastCheckKey, when.toUTC().toString(Qt::ISODateWithMs));
}

QString UpdaterStore::feedUrlOverride() const {
  return stringValue(update::kFeedUrlKey);
}

QString UpdaterStore::publicKeyOverride() const {
  return stringValue(update::kPublicKeyKey);
}

}  // namespace ombrix

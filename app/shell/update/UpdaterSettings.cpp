/*
 * Keeps the updater's choices in a QSettings object that the caller owns and must keep alive.
 * Reads check the stored type, so a malformed entry counts as absent, and each write is followed
 * by a sync.
 */
#include "shell/update/UpdaterSettings.h"

#include <QSettings>
#include <QVariant>

namespace ombrix::update {

namespace {
QString key(const char* name) {
  return QString::fromLatin1(name);
}
}  // namespace

QString QSettingsUpdaterSettings::stringValue(const char* name) const {
  const auto value = m_store.value(key(name));
  // Without the type test QVariant would turn a stored number such as 5 into the text "5"; here it
  // reads as empty.
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QString QSettingsUpdaterSettings::channelValue() const {
  return stringValue(kChannelKey);
}

void QSettingsUpdaterSettings::setChannelValue(const QString& value) {
  m_store.setValue(key(kChannelKey), value);
  m_store.sync();
}

std::optional<bool> QSettingsUpdaterSettings::automaticUpdates() const {
  const auto value = m_store.value(key(kAutomaticKey));
  if (value.typeId() == QMetaType::Bool) {
    return value.toBool();
  }
  // A store that keeps no types (INI) gives the Boolean back as its text.
  if (value.typeId() == QMetaType::QString &&
      (value.toString() == u"true" || value.toString() == u"false")) {
    return value.toString() == u"true";
  }
  // Other text, such as "1" or "TRUE", counts as no choice.
  return std::nullopt;
}

void QSettingsUpdaterSettings::setAutomaticUpdates(bool on) {
  m_store.setValue(key(kAutomaticKey), on);
  m_store.sync();
}

QDateTime QSettingsUpdaterSettings::lastCheck() const {
  // An absent or malformed entry fails to parse and gives an invalid date.
  return QDateTime::fromString(stringValue(kLastCheckKey), Qt::ISODateWithMs);
}

void QSettingsUpdaterSettings::setLastCheck(const QDateTime& when) {
  // 14:30:00.250 at UTC+2 is stored as 12:30:00.250Z, so a later change of time zone does not
  // shift the moment.
  m_store.setValue(key(kLastCheckKey), when.toUTC().toString(Qt::ISODateWithMs));
  m_store.sync();
}

QString QSettingsUpdaterSettings::feedUrlOverride() const {
  return stringValue(kFeedUrlKey);
}

QString QSettingsUpdaterSettings::publicKeyOverride() const {
  return stringValue(kPublicKeyKey);
}

}  // namespace ombrix::update

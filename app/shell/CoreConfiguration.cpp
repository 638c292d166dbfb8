// The core's configuration and cache folder, built from the settings and the environment.

#include <QDir>
#include <QStandardPaths>
#include <QStringList>

#include "shell/AppIdentity.h"
#include "shell/AppSettings.h"

namespace ombrix {
namespace {

// Spaces, tabs and the other Unicode space separators; line breaks are not white space here.
bool isBlank(QChar c) {
  return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Moves two ends inwards past blanks and cuts out what lies between: " a b\t" gives begin 1 and
// end 4, so "a b". Inner blanks stay, text of blanks alone comes back empty, and a line break at
// either end stays too, which QString::trimmed() would remove.
QString trimmedOfBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isBlank(text.at(begin))) {
    ++begin;
  }
  while (end > begin && isBlank(text.at(end - 1))) {
    --end;
  }
  return text.mid(begin, end - begin);
}

}  // namespace

QString AppSettings::cacheDirectory() {
  QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  // Qt returns an empty path when it can determine no cache location; without the fallback the
  // folder would land directly under "/".
  if (root.isEmpty()) {
    root = QDir::tempPath();
  }
  return QDir::cleanPath(root + u'/' + runningAppId());
}

CoreConfig AppSettings::coreConfig(const QProcessEnvironment& environment) const {
  CoreConfig config;
  config.cacheDir = cacheDirectory().toStdString();
  // Saved addresses go in first and as they are; those from the environment follow, and a
  // duplicate is kept.
  for (const QString& address : m_manualIPs) {
    config.manualIps.push_back(address.toStdString());
  }
  const QString fromEnvironment = environment.value(QStringLiteral("OMBRIX_MANUAL_IPS"));
  for (const QString& piece : fromEnvironment.split(u',', Qt::SkipEmptyParts)) {
    // SkipEmptyParts drops only pieces with no characters: from "a, ,b" the middle " " survives
    // the split and is dropped once trimmed.
    const QString address = trimmedOfBlanks(piece);
    if (!address.isEmpty()) {
      config.manualIps.push_back(address.toStdString());
    }
  }
  const QString preferred = trimmedOfBlanks(m_preferredInterface);
  if (!preferred.isEmpty()) {
    config.preferredInterface = preferred.toStdString();
  }
  // Exactly "1" counts; "true" or "1 " leaves this false.
  config.disableSsdp = environment.contains(QStringLiteral("OMBRIX_DISABLE_SSDP")) &&
                       environment.value(QStringLiteral("OMBRIX_DISABLE_SSDP")) == u"1";
  config.enableS1Experimental = m_enableS1Experimental;
  config.forcePolling = m_forcePolling;
  config.commandTimeoutMs = 0;  // the core's own default
  config.internetArt = m_internetArt;
  return config;
}

}  // namespace ombrix

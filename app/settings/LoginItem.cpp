#include "settings/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include "shell/AppIdentity.h"

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

// The entry's keys as a desktop reads them: only the [Desktop Entry] group counts; a key
// localized ("Name[de]") is another key.
struct Entry {
  bool isDesktopEntry = false;
  QString hidden;
  QString gnomeEnabled;
};

Entry readEntry(const QString& path) {
  Entry entry;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return entry;
  }
  // An autostart entry is a few hundred bytes; a huge file is no entry of ours to parse whole.
  const QByteArray bytes = file.read(1 << 20);
  bool inGroup = false;
  for (const QByteArray& raw : bytes.split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(u'#')) {
      continue;
    }
    if (line.startsWith(u'[')) {
      inGroup = line == u"[Desktop Entry]";
      entry.isDesktopEntry = entry.isDesktopEntry || inGroup;
      continue;
    }
    if (!inGroup) {
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) {
      continue;
    }
    const QString key = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1).trimmed();
    if (key == u"Hidden") {
      entry.hidden = value;
    } else if (key == u"X-GNOME-Autostart-enabled") {
      entry.gnomeEnabled = value;
    }
  }
  return entry;
}

QString runningExecutable() {
  // An AppImage runs from a temporary mount; the image itself is what must start at login.
  const QString appImage =
      QProcessEnvironment::systemEnvironment().value(QStringLiteral("APPIMAGE"));
  if (!appImage.isEmpty()) {
    return appImage;
  }
  return QCoreApplication::applicationFilePath();
}

}  // namespace

XdgAutostartEntry::XdgAutostartEntry(QString executable, QString path)
    : m_executable(executable.isEmpty() ? runningExecutable() : std::move(executable)),
      m_path(path.isEmpty() ? standardPath() : std::move(path)) {}

QString XdgAutostartEntry::standardPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         u"/autostart/"_s + runningAppId() + u".desktop"_s;
}

QString XdgAutostartEntry::execArgument(const QString& argument) {
  // Inside double quotes, '"', '`', '$' and '\' take a backslash; the key's value then doubles
  // every backslash once more.
  static const QString reserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
  bool quote = argument.isEmpty();
  for (const QChar c : argument) {
    quote = quote || reserved.contains(c);
  }
  QString text = argument;
  if (quote) {
    QString quoted;
    for (const QChar c : argument) {
      if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
        quoted += u'\\';
      }
      quoted += c;
    }
    text = u'"' + quoted + u'"';
  }
  // '%' starts a field code; a literal one is written twice.
  text.replace(u'%', u"%%"_s);
  return text.replace(u'\\', u"\\\\"_s);
}

QString XdgAutostartEntry::contents() const {
  QString text = u"[Desktop Entry]\nType=Application\nName=Ombrix\n"_s;
  text += u"Exec="_s + execArgument(m_executable) + u'\n';
  text += u"Icon="_s + ownAppId() + u'\n';
  text += u"Terminal=false\nX-GNOME-Autostart-enabled=true\n"_s;
  return text;
}

bool XdgAutostartEntry::isEnabled() const {
  if (!QFileInfo(m_path).isFile()) {
    return false;
  }
  const Entry entry = readEntry(m_path);
  return entry.isDesktopEntry && entry.hidden != u"true" && entry.gnomeEnabled != u"false";
}

std::optional<QString> XdgAutostartEntry::enable() {
  const QString folder = QFileInfo(m_path).absolutePath();
  if (!QDir().mkpath(folder)) {
    return u"The folder %1 could not be created."_s.arg(QDir::toNativeSeparators(folder));
  }
  QSaveFile file(m_path);
  if (!file.open(QIODevice::WriteOnly)) {
    return file.errorString();
  }
  file.write(contents().toUtf8());
  if (!file.commit()) {
    return file.errorString();
  }
  return std::nullopt;
}

std::optional<QString> XdgAutostartEntry::disable() {
  QFile file(m_path);
  if (!file.exists() && !QFileInfo(m_path).isSymLink()) {
    return std::nullopt;
  }
  if (!file.remove()) {
    return file.errorString();
  }
  return std::nullopt;
}

}  // namespace ombrix

/*
 * Supplies the two fixed ids and derives the running one from Qt's desktop file name, less any
 * ".desktop" ending.
 */
#include "shell/AppIdentity.h"

#include <QGuiApplication>

namespace ombrix {

QString ownAppId() {
  return QStringLiteral("io.ombrix.Ombrix");
}

QString previousAppId() {
  return QStringLiteral("io.ombrix.OmbrixApp");
}

QString runningAppId() {
  QString id = QGuiApplication::desktopFileName();
  if (id.endsWith(u".desktop")) {
    id.chop(8);
  }
  return id.isEmpty() ? ownAppId() : id;
}

}  // namespace ombrix

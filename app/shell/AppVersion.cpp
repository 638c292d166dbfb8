#include "shell/AppVersion.h"

// OMBRIX_VERSION and OMBRIX_BUILD come from the build (app/shell/CMakeLists.txt).

namespace ombrix {

QString appVersionText() {
  return appVersionText(QStringLiteral(OMBRIX_VERSION), QStringLiteral(OMBRIX_BUILD));
}

QString appVersionText(const QString& shortVersion, const QString& build) {
  const QString version = shortVersion.isEmpty() ? QStringLiteral("\u2013") : shortVersion;
  if (build.isEmpty()) {
    return version;
  }
  return version + QStringLiteral(" (") + build + u')';
}

}  // namespace ombrix

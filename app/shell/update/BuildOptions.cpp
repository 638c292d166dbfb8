/*
 * Turns the build's preprocessor macros into QStrings; QStringLiteral needs each to be a string
 * literal.
 */
#include "shell/update/BuildOptions.h"

namespace ombrix::update {

QString buildFeedUrl() {
  return QStringLiteral(OMBRIX_UPDATE_FEED_URL);
}

QString buildPublicKey() {
  return QStringLiteral(OMBRIX_UPDATE_PUBLIC_KEY);
}

QString buildVersion() {
  return QStringLiteral(OMBRIX_VERSION);
}

}  // namespace ombrix::update

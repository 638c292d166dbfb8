#pragma once

// What this build was configured with (CMake cache variables OMBRIX_UPDATE_FEED_URL and
// OMBRIX_UPDATE_PUBLIC_KEY, both empty by default).

#include <QString>

namespace ombrix::update {

QString buildFeedUrl();
QString buildPublicKey();
// The running version, the project's version number.
QString buildVersion();

}  // namespace ombrix::update

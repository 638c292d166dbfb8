#pragma once

// The application's ids. The app id names the settings domain, the cache folder and the desktop
// entry. The previous id is the one earlier releases stored their settings under; it is only read,
// by the one-time settings migration. Both are frozen.

#include <QString>

namespace ombrix {

QString ownAppId();
QString previousAppId();
// The id the running application was given (its desktop file name), or ownAppId() when it has none.
QString runningAppId();

}  // namespace ombrix

#pragma once

#include <QString>

namespace ombrix {

// The version as shown to people: "0.1.0 (42)", or the short version alone without a build.
QString appVersionText();
// The same from given parts; an empty short version reads as an en dash.
QString appVersionText(const QString& shortVersion, const QString& build);

}  // namespace ombrix

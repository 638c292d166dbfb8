#pragma once

// The light and dark palettes the views are looked at in (Fusion's own, and a dark one built the
// way desktop dark themes are).

#include <QPalette>

namespace testpalettes {

QPalette light();
QPalette dark();

}  // namespace testpalettes

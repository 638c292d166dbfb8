#pragma once

// The light and dark palettes the views are looked at in (Fusion's own, and a dark one built the
// way desktop dark themes are).

#include <QPalette>

namespace testpalettes {

QPalette light();
QPalette dark();

// Both, by the name that goes into a picture's file name.
struct Named {
  const char16_t* name;
  QPalette (*palette)();
};
inline constexpr Named kBoth[] = {{u"light", &light}, {u"dark", &dark}};

}  // namespace testpalettes

#pragma once

// Stored shortcuts keep the canonical virtual key codes of the settings format (the codes of an
// ANSI keyboard layout), so settings written elsewhere stay valid. This one table maps them to the
// Linux input (evdev) codes of the same physical keys and back; an X keycode is the evdev code
// plus 8.

#include <QtGlobal>

#include <optional>

namespace ombrix {

std::optional<quint32> evdevFromVirtualKey(quint32 virtualKey);
std::optional<quint32> virtualKeyFromEvdev(quint32 evdevCode);

inline constexpr quint32 kXKeycodeOffset = 8;

}  // namespace ombrix

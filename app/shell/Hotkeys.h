#pragma once

// The global hotkey actions, one key combination (`Shortcut`) and the stored form of the map from
// one to the other (a JSON array of action/shortcut pairs, kept as binary data in the settings).

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace ombrix {

class KeyboardLayout;

// Values are the hot-key ids (position in the list of actions plus one); frozen.
enum class HotkeyAction : quint32 { playPause = 1, next, previous, volumeUp, volumeDown };

// Every action, in order.
const QList<HotkeyAction>& allHotkeyActions();
quint32 hotkeyId(HotkeyAction action);
// The stored name of an action: "playPause", "next", "previous", "volumeUp", "volumeDown".
QString hotkeyActionRawValue(HotkeyAction action);
std::optional<HotkeyAction> hotkeyActionFromRawValue(QStringView rawValue);

struct Shortcut {
  // Modifier bits of the stored form; other bits do not count.
  static constexpr quint64 kShift = 0x20000;
  static constexpr quint64 kControl = 0x40000;
  static constexpr quint64 kOption = 0x80000;    // Alt
  static constexpr quint64 kCommand = 0x100000;  // Super

  quint32 keyCode = 0;  // virtual key code of the stored form (platform/KeyCodes.h)
  quint64 modifierFlags = 0;

  bool operator==(const Shortcut&) const = default;

  // The combination as a person on this desktop reads it, e.g. "Ctrl+Alt+Space": the modifier
  // names, then the key's name, else the character the current layout types for it (upper case),
  // else "Key " and the code.
  QString displayText() const;
  QString displayText(const KeyboardLayout& layout) const;
};

size_t qHash(const Shortcut& shortcut, size_t seed = 0) noexcept;

using HotkeyMap = QMap<HotkeyAction, Shortcut>;

// The stored form: ["playPause", {"keyCode": 49, "modifierFlags": 786432}, ...]. Reading accepts
// the pairs in any order, a later pair for an action replaces an earlier one; an odd length, an
// unknown action or a malformed shortcut makes the whole value unreadable (nullopt).
QByteArray encodeHotkeys(const HotkeyMap& hotkeys);
std::optional<HotkeyMap> decodeHotkeys(const QByteArray& data);

}  // namespace ombrix

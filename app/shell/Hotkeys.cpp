/*
 * Gives the hotkey actions their ids and stored names, shows shortcuts as text, and converts the
 * map of them to and from JSON. The stored form is one flat array in which an action's name and
 * its shortcut object alternate. Decoding refuses the whole list at the first malformed pair, so a
 * caller never gets part of a map. For display, a key's name comes from a fixed table first, then
 * from the keyboard layout, and last from its number.
 */
#include "shell/Hotkeys.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QKeySequence>
#include <QVariant>

#include <array>
#include <cmath>
#include <limits>

#include "shell/platform/KeyCodes.h"
#include "shell/platform/KeyboardLayout.h"

namespace ombrix {
namespace {

using namespace Qt::Literals::StringLiterals;

struct NamedKey {
  quint32 keyCode;
  Qt::Key key;
};

// Keys shown by name rather than by the character they type (Qt's names for this desktop).
constexpr std::array kNamedKeys{
    NamedKey{49, Qt::Key_Space},     NamedKey{123, Qt::Key_Left},     NamedKey{124, Qt::Key_Right},
    NamedKey{126, Qt::Key_Up},       NamedKey{125, Qt::Key_Down},     NamedKey{36, Qt::Key_Return},
    NamedKey{48, Qt::Key_Tab},       NamedKey{51, Qt::Key_Backspace}, NamedKey{117, Qt::Key_Delete},
    NamedKey{115, Qt::Key_Home},     NamedKey{119, Qt::Key_End},      NamedKey{116, Qt::Key_PageUp},
    NamedKey{121, Qt::Key_PageDown}, NamedKey{122, Qt::Key_F1},       NamedKey{120, Qt::Key_F2},
    NamedKey{99, Qt::Key_F3},        NamedKey{118, Qt::Key_F4},       NamedKey{96, Qt::Key_F5},
    NamedKey{97, Qt::Key_F6},        NamedKey{98, Qt::Key_F7},        NamedKey{100, Qt::Key_F8},
    NamedKey{101, Qt::Key_F9},       NamedKey{109, Qt::Key_F10},      NamedKey{103, Qt::Key_F11},
    NamedKey{111, Qt::Key_F12},      NamedKey{105, Qt::Key_F13},      NamedKey{107, Qt::Key_F14},
    NamedKey{113, Qt::Key_F15},
};

// Order of the modifiers in the text; the names are Qt's, so they come translated with Qt.
struct ModifierName {
  quint64 flag;
  const char* name;
};
// QT_TRANSLATE_NOOP only marks the names; displayText() looks them up, and must use the same
// "QShortcut" context to find Qt's translations.
constexpr std::array kModifierNames{
    ModifierName{Shortcut::kControl, QT_TRANSLATE_NOOP("QShortcut", "Ctrl")},
    ModifierName{Shortcut::kOption, QT_TRANSLATE_NOOP("QShortcut", "Alt")},
    ModifierName{Shortcut::kShift, QT_TRANSLATE_NOOP("QShortcut", "Shift")},
    ModifierName{Shortcut::kCommand, QT_TRANSLATE_NOOP("QShortcut", "Meta")},
};

// Tries the fixed table, then the character the layout types, in upper case. Whatever neither
// knows still gets a text, such as "Key 70000", so a shortcut is never shown without its key.
QString keyName(quint32 keyCode, const KeyboardLayout& layout) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.keyCode == keyCode) {
      return QKeySequence(named.key).toString(QKeySequence::NativeText);
    }
  }
  // Decoding accepts key codes up to 32 bits, so larger ones can arrive here; they skip the layout
  // lookup.
  if (keyCode <= 0xFFFF) {
    if (const auto evdev = evdevFromVirtualKey(keyCode)) {
      const QString text = layout.text(*evdev);
      if (!text.isEmpty()) {
        return text.toUpper();
      }
    }
  }
  return u"Key "_s + QString::number(keyCode);
}

// A JSON number that is a whole number within [0, max].
std::optional<quint64> wholeNumber(const QJsonValue& value, quint64 max) {
  if (!value.isDouble()) {
    return std::nullopt;
  }
  const QVariant number = value.toVariant();
  // A number held as an integer is compared as one, since a double is exact only up to 2^53 and
  // could alter large flags.
  if (number.typeId() == QMetaType::LongLong) {
    const qlonglong whole = number.toLongLong();
    if (whole < 0 || quint64(whole) > max) {
      return std::nullopt;
    }
    return quint64(whole);
  }
  const double real = value.toDouble();
  // 2^64 is the first double past the unsigned 64-bit range.
  if (!std::isfinite(real) || real < 0 || real != std::floor(real) ||
      real >= 18446744073709551616.0 || real > double(max)) {
    return std::nullopt;
  }
  return quint64(real);
}

// QJsonValue holds signed 64-bit integers, so flags up to 2^63 - 1 are stored exactly. Larger ones
// would turn negative and be refused by wholeNumber(); they go through a double, with its 53
// significant bits.
QJsonValue flagsToJson(quint64 flags) {
  if (flags <= quint64(std::numeric_limits<qint64>::max())) {
    return qint64(flags);
  }
  return double(flags);
}

std::optional<Shortcut> decodeShortcut(const QJsonValue& value) {
  if (!value.isObject()) {
    return std::nullopt;
  }
  const QJsonObject object = value.toObject();
  const auto keyCode = wholeNumber(object.value(u"keyCode"), std::numeric_limits<quint32>::max());
  const auto flags =
      wholeNumber(object.value(u"modifierFlags"), std::numeric_limits<quint64>::max());
  // A missing key reads as an undefined value, which is not a number, so both keys are required.
  if (!keyCode || !flags) {
    return std::nullopt;
  }
  return Shortcut{quint32(*keyCode), *flags};
}

}  // namespace

// The order here is the order in which GlobalHotkeys registers actions and lists conflicts. An
// action left out would be neither registered nor recognised by hotkeyActionFromRawValue().
const QList<HotkeyAction>& allHotkeyActions() {
  static const QList<HotkeyAction> actions{HotkeyAction::playPause, HotkeyAction::next,
                                           HotkeyAction::previous, HotkeyAction::volumeUp,
                                           HotkeyAction::volumeDown};
  return actions;
}

quint32 hotkeyId(HotkeyAction action) {
  return quint32(action);
}

// These names are what encodeHotkeys() stores. Changing one makes every saved list that contains
// it undecodable as a whole, not just that entry.
QString hotkeyActionRawValue(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::playPause:
      return QStringLiteral("playPause");
    case HotkeyAction::next:
      return QStringLiteral("next");
    case HotkeyAction::previous:
      return QStringLiteral("previous");
    case HotkeyAction::volumeUp:
      return QStringLiteral("volumeUp");
    case HotkeyAction::volumeDown:
      return QStringLiteral("volumeDown");
  }
  return {};
}

// Searches through hotkeyActionRawValue(), so the names are spelled in one place and both
// directions agree.
std::optional<HotkeyAction> hotkeyActionFromRawValue(QStringView rawValue) {
  for (const HotkeyAction action : allHotkeyActions()) {
    if (rawValue == hotkeyActionRawValue(action)) {
      return action;
    }
  }
  return std::nullopt;
}

QString Shortcut::displayText() const {
  return displayText(KeyboardLayout::current());
}

// Control and Shift with key code 49 give "Ctrl+Shift+Space" when untranslated, whatever the order
// of the bits. Bits outside the four known modifiers leave no trace in the text.
QString Shortcut::displayText(const KeyboardLayout& layout) const {
  QString text;
  for (const ModifierName& modifier : kModifierNames) {
    if ((modifierFlags & modifier.flag) != 0) {
      text += QCoreApplication::translate("QShortcut", modifier.name) + u'+';
    }
  }
  return text + keyName(keyCode, layout);
}

// Hashes all modifier bits, even those that do not count for a grab; GlobalHotkeys strips these
// before it uses a shortcut as a key.
size_t qHash(const Shortcut& shortcut, size_t seed) noexcept {
  return qHashMulti(seed, shortcut.keyCode, shortcut.modifierFlags);
}

QByteArray encodeHotkeys(const HotkeyMap& hotkeys) {
  QJsonArray array;
  for (auto it = hotkeys.cbegin(); it != hotkeys.cend(); ++it) {
    array.append(hotkeyActionRawValue(it.key()));
    array.append(QJsonObject{{u"keyCode"_s, qint64(it.value().keyCode)},
                             {u"modifierFlags"_s, flagsToJson(it.value().modifierFlags)}});
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<HotkeyMap> decodeHotkeys(const QByteArray& data) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(data, &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) {
    return std::nullopt;
  }
  const QJsonArray array = document.array();
  // Names and shortcuts come in pairs; an even size also keeps at(i + 1) within the array below.
  if (array.size() % 2 != 0) {
    return std::nullopt;
  }
  HotkeyMap hotkeys;
  for (qsizetype i = 0; i < array.size(); i += 2) {
    if (!array.at(i).isString()) {
      return std::nullopt;
    }
    const auto action = hotkeyActionFromRawValue(array.at(i).toString());
    const auto shortcut = decodeShortcut(array.at(i + 1));
    if (!action || !shortcut) {
      return std::nullopt;
    }
    // If an action appears twice, its last shortcut wins.
    hotkeys.insert(*action, *shortcut);
  }
  return hotkeys;
}

}  // namespace ombrix

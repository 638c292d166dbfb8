/*
 * Maps enumerators to fixed wording and key sequences through plain switches, with no state. An
 * empty string or empty sequence means there is nothing to offer, so callers have to check for it
 * before they show a button or bind a key.
 */
#include "widgets/PlatformText.h"

using namespace Qt::StringLiterals;

namespace PlatformText {

QString text(Text which) {
  switch (which) {
    case Text::sameNetworkTip:
      return u"Make sure this computer is on the same network as your speakers."_s;
    case Text::localNetworkTip:
      return u"Allow Ombrix through your firewall if one is running."_s;
    case Text::openLocalNetworkSettings:
    case Text::openSystemSettings:
      // Linux desktops have no per-app local network permission to open.
      return {};
    case Text::localNetworkDenied:
      return u"Sonos speakers are found and controlled over your local network. Allow Ombrix to "
             u"reach the local network in your firewall or sandbox settings, then try again."_s;
    case Text::pollingHelp:
      return u"Sonos speakers send live updates by connecting back to this computer. A firewall, "
             u"VPN or network that separates devices (VLAN, guest Wi-Fi) can block those "
             u"connections. Ombrix keeps working by checking for changes every few seconds."_s;
  }
  // Reached only with a value outside the enumerators. Without a default case, compilers can warn
  // when a new enumerator is left out of the switch.
  return {};
}

QKeySequence shortcut(Command command) {
  switch (command) {
    case Command::searchLibrary:
      return QKeySequence(Qt::CTRL | Qt::Key_F);
    case Command::openMainWindow:
      return QKeySequence(Qt::CTRL | Qt::Key_0);
    case Command::retroMode:
      return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
    case Command::next:
      return QKeySequence(Qt::CTRL | Qt::Key_Right);
    case Command::previous:
      return QKeySequence(Qt::CTRL | Qt::Key_Left);
    case Command::volumeUp:
      return QKeySequence(Qt::CTRL | Qt::Key_Up);
    case Command::volumeDown:
      return QKeySequence(Qt::CTRL | Qt::Key_Down);
    case Command::mute:
      return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M);
    case Command::groupRooms:
      return QKeySequence(Qt::CTRL | Qt::Key_G);
    case Command::toggleQueue:
      return QKeySequence(Qt::CTRL | Qt::Key_U);
  }
  return {};
}

// The index counts from 0 while the keys count from 1: index 0 gives Ctrl+1 and index 8 gives
// Ctrl+9. Index 9 would run past the digit keys, so it gets an empty sequence, as a negative one
// does.
QKeySequence roomShortcut(int index) {
  if (index < 0 || index > 8) {
    return {};
  }
  return QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + index));
}

// The brackets are added whatever the sequence holds, so a command without a shortcut would read
// as the label followed by "()".
QString withShortcut(const QString& label, Command command) {
  return label + u" ("_s + shortcut(command).toString(QKeySequence::NativeText) + u')';
}

}  // namespace PlatformText

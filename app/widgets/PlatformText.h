#pragma once

// The one table of texts that name things of a particular desktop (the computer, its settings
// panes, its shortcut glyphs), as a user of this platform reads them, and the menu commands'
// shortcuts. Every other text of the views is used as written.

#include <QKeySequence>
#include <QString>

namespace PlatformText {

enum class Text {
  // No-speakers tips.
  sameNetworkTip,   // "Make sure this computer is on the same network as your speakers."
  localNetworkTip,  // what lets the app reach the speakers (a firewall here)
  // Buttons that open the desktop's local-network privacy settings; empty where the desktop has
  // no such pane, and then the button is left out.
  openLocalNetworkSettings,
  openSystemSettings,
  // The local-network-denied explanation.
  localNetworkDenied,
  // The polling banner's help text.
  pollingHelp,
};

QString text(Text which);

// Menu commands that have a shortcut. Qt maps Ctrl to the Command key where there is one.
enum class Command {
  searchLibrary,
  openMainWindow,
  retroMode,
  next,
  previous,
  volumeUp,
  volumeDown,
  mute,
  groupRooms,
  toggleQueue,
};

QKeySequence shortcut(Command command);

// The shortcut of the Rooms menu item `index` (0-based): Ctrl+1 to Ctrl+9; none beyond.
QKeySequence roomShortcut(int index);

// `label` followed by the shortcut in the platform's own notation: "Queue (Ctrl+U)".
QString withShortcut(const QString& label, Command command);

}  // namespace PlatformText

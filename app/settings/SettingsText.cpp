/*
 * Returns the wording of each settings text that depends on the desktop, picked by its enumerator
 * and made anew at each call.
 */
#include "settings/SettingsText.h"

#include <QKeySequence>

#include "widgets/PlatformText.h"

namespace ombrix::SettingsText {

using namespace Qt::StringLiterals;

QString text(Text which) {
  switch (which) {
    case Text::showInMenuBar:
      return u"Show in the system tray"_s;
    case Text::menuBarOnly:
      return u"System tray only"_s;
    case Text::menuBarOnlyHelp:
      return u"Ombrix lives in the system tray; open the window from there."_s;
    case Text::mediaKeysHelp:
      return u"Play/pause, next and previous keys control the selected room, and it shows in the "
             u"desktop's media controls. The volume keys keep controlling this computer."_s;
    case Text::hotkeysHelp:
      return u"They work while another app is in front. Suggested: Ctrl+Alt+Space, "
             u"Ctrl+Alt+→ / ←, Ctrl+Alt+↑ / ↓."_s;
    case Text::noKeyGrabsHelp:
      return u"This desktop does not let apps take global shortcuts, so these do nothing here; "
             u"they are kept for a desktop that does. The play/pause, next and previous media "
             u"keys still reach Ombrix through the desktop's media controls (MPRIS) while they "
             u"are switched on above."_s;
    case Text::noPresets:
      // The shortcut is looked up at each call and written in the platform's native notation, so
      // the hint names the key that PlatformText gives for the grouping command.
      return u"Save a preset from the grouping sheet (%1)."_s.arg(
          PlatformText::shortcut(PlatformText::Command::groupRooms)
              .toString(QKeySequence::NativeText));
    case Text::interfacePrompt:
      return u"All (e.g. eth0)"_s;
    case Text::revealCache:
      return u"Show Cache in File Manager"_s;
  }
  // Reached only by a value that is no enumerator. Without a default case the compiler can warn
  // when a new enumerator has no text here.
  return {};
}

}  // namespace ombrix::SettingsText

#pragma once

// The settings' texts that name things of a particular desktop (its menu bar, file manager, media
// controls, shortcut notation, interface names), as a user of this desktop reads them. Every
// other text of the settings is used as written.

#include <QString>

namespace ombrix::SettingsText {

enum class Text {
  showInMenuBar,    // the menu-bar extra toggle
  menuBarOnly,      // the menu-bar-only toggle
  menuBarOnlyHelp,  // its help text
  mediaKeysHelp,    // under "Media keys control Sonos"
  hotkeysHelp,      // under the hotkey rows, with the suggested combinations
  noKeyGrabsHelp,   // under the hotkey rows where the desktop lets no app take global shortcuts
  noPresets,        // the Rooms tab without presets, with the grouping sheet's shortcut
  interfacePrompt,  // the preferred interface's placeholder, with an interface name
  revealCache,      // the button that shows the cache folder
};

QString text(Text which);

}  // namespace ombrix::SettingsText

#pragma once

// A keyboard layout through xkbcommon: what a key types, for the display text of shortcuts.

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

struct xkb_keymap;

namespace ombrix {

class KeyboardLayout {
 public:
  // The layout in use: the X server's keymap and active group when the app runs on X11, otherwise
  // xkbcommon's default (the XKB_DEFAULT_* variables or the system's default layout).
  static KeyboardLayout current();
  // A fixed layout from XKB names, e.g. ("evdev", "pc105", "us").
  static KeyboardLayout fromNames(const QString& rules, const QString& model,
                                  const QString& layout);

  bool isValid() const { return m_keymap != nullptr; }
  // The character the key (an evdev code) types without modifiers; empty when it types none or
  // only a control character.
  QString text(quint32 evdevCode) const;
  // The X keycode of the first key whose unshifted symbol is the keysym.
  std::optional<quint32> xKeycodeOf(quint32 keysym) const;

 private:
  std::shared_ptr<xkb_keymap> m_keymap;
  quint32 m_layoutIndex = 0;
};

}  // namespace ombrix

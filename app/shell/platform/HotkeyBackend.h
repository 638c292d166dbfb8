#pragma once

// The desktop's system-wide key grabs, as GlobalHotkeys uses them.

#include <QtGlobal>

#include <functional>
#include <memory>

#include "shell/Hotkeys.h"

namespace ombrix {

class HotkeyBackend {
 public:
  virtual ~HotkeyBackend() = default;

  // Grabs the combination system-wide under the id. False when the desktop refuses it: another
  // client holds it, the key has no code here, or there is no way to grab keys at all.
  virtual bool grab(quint32 id, const Shortcut& shortcut) = 0;
  virtual void ungrab(quint32 id) = 0;
  // False where the desktop offers no way to grab keys at all (Wayland without a shortcuts
  // portal): every grab is refused, whichever combination and whoever holds it.
  virtual bool grabsKeys() const { return true; }

  // Called on the GUI thread with the id of a grabbed combination that was pressed.
  std::function<void(quint32 id)> pressed;
};

// X11 key grabs when the app runs on xcb; elsewhere (Wayland without a shortcuts portal, a
// headless platform) a backend without key grabs, which refuses every one.
std::unique_ptr<HotkeyBackend> createHotkeyBackend();

}  // namespace ombrix

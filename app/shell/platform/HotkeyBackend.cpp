/*
 * Picks the key-grab backend: the X11 one when its create() yields an object, otherwise a fallback
 * that refuses every grab, so callers never get a null pointer.
 */
#include "shell/platform/HotkeyBackend.h"

#include "shell/platform/X11HotkeyBackend.h"

namespace ombrix {
namespace {

class NoHotkeyBackend final : public HotkeyBackend {
 public:
  bool grab(quint32 /*id*/, const Shortcut& /*shortcut*/) override { return false; }
  void ungrab(quint32 /*id*/) override {}
  bool grabsKeys() const override { return false; }
};

}  // namespace

std::unique_ptr<HotkeyBackend> createHotkeyBackend() {
  if (auto x11 = X11HotkeyBackend::create()) {
    return x11;
  }
  return std::make_unique<NoHotkeyBackend>();
}

}  // namespace ombrix

#include "shell/platform/X11HotkeyBackend.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdlib>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "shell/platform/KeyCodes.h"
#include "shell/platform/KeyboardLayout.h"

namespace ombrix {
namespace {

constexpr quint8 kBadAccess = 10;

// The modifier mask that Num Lock sets; Mod2 on nearly every keymap, looked up all the same.
quint16 findNumLockMask(xcb_connection_t* connection) {
  const auto numLock = KeyboardLayout::current().xKeycodeOf(XKB_KEY_Num_Lock);
  if (!numLock) {
    return XCB_MOD_MASK_2;
  }
  xcb_get_modifier_mapping_reply_t* reply =
      xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
  if (reply == nullptr) {
    return XCB_MOD_MASK_2;
  }
  quint16 mask = 0;
  const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply);
  const int perModifier = reply->keycodes_per_modifier;
  for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
    for (int i = 0; i < perModifier; ++i) {
      if (keycodes[modifier * perModifier + i] == *numLock) {
        mask = quint16(1U << modifier);
        break;
      }
    }
  }
  std::free(reply);
  return mask != 0 ? mask : quint16(XCB_MOD_MASK_2);
}

quint16 xModifiers(quint64 flags) {
  quint16 modifiers = 0;
  if ((flags & Shortcut::kShift) != 0) {
    modifiers |= XCB_MOD_MASK_SHIFT;
  }
  if ((flags & Shortcut::kControl) != 0) {
    modifiers |= XCB_MOD_MASK_CONTROL;
  }
  if ((flags & Shortcut::kOption) != 0) {
    modifiers |= XCB_MOD_MASK_1;
  }
  if ((flags & Shortcut::kCommand) != 0) {
    modifiers |= XCB_MOD_MASK_4;
  }
  return modifiers;
}

}  // namespace

std::unique_ptr<X11HotkeyBackend> X11HotkeyBackend::create() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) {
    return nullptr;
  }
  xcb_connection_t* connection = x11->connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (screen == nullptr) {
    return nullptr;
  }
  auto backend = std::unique_ptr<X11HotkeyBackend>(
      new X11HotkeyBackend(connection, screen->root, findNumLockMask(connection)));
  QCoreApplication::instance()->installNativeEventFilter(backend.get());
  return backend;
}

X11HotkeyBackend::X11HotkeyBackend(xcb_connection_t* connection, quint32 root, quint16 numLockMask)
    : m_connection(connection), m_root(root), m_numLockMask(numLockMask) {}

X11HotkeyBackend::~X11HotkeyBackend() {
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeNativeEventFilter(this);
  }
  while (!m_grabs.isEmpty()) {
    ungrab(m_grabs.constFirst().id);
  }
}

QList<quint16> X11HotkeyBackend::lockVariants(quint16 modifiers) const {
  return {modifiers, quint16(modifiers | XCB_MOD_MASK_LOCK), quint16(modifiers | m_numLockMask),
          quint16(modifiers | XCB_MOD_MASK_LOCK | m_numLockMask)};
}

void X11HotkeyBackend::ungrabKey(quint8 keycode, quint16 modifiers) {
  // Ungrabbing releases only this client's grabs, so a variant someone else holds is safe here.
  for (const quint16 variant : lockVariants(modifiers)) {
    xcb_ungrab_key(m_connection, keycode, m_root, variant);
  }
  xcb_flush(m_connection);
}

bool X11HotkeyBackend::grab(quint32 id, const Shortcut& shortcut) {
  const auto evdev = evdevFromVirtualKey(shortcut.keyCode);
  if (!evdev || *evdev + kXKeycodeOffset > 255) {
    return false;
  }
  const auto keycode = quint8(*evdev + kXKeycodeOffset);
  const quint16 modifiers = xModifiers(shortcut.modifierFlags);
  QList<xcb_void_cookie_t> cookies;
  for (const quint16 variant : lockVariants(modifiers)) {
    // owner_events off: while the grab is active, the release too is reported on the root
    // window, also when one of this application's windows has the focus. Reported to that window
    // instead, the release would be missed and every later press taken for a repeat.
    cookies.append(xcb_grab_key_checked(m_connection, 0, m_root, variant, keycode,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  }
  bool granted = true;
  for (const xcb_void_cookie_t cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
      if (error->error_code != kBadAccess) {
        qWarning("hotkeys: X refused a key grab with error %d", int(error->error_code));
      }
      granted = false;
      std::free(error);
    }
  }
  if (!granted) {
    ungrabKey(keycode, modifiers);
    return false;
  }
  m_grabs.append(Grab{id, keycode, modifiers});
  return true;
}

void X11HotkeyBackend::ungrab(quint32 id) {
  for (qsizetype i = 0; i < m_grabs.size(); ++i) {
    if (m_grabs.at(i).id == id) {
      const Grab grab = m_grabs.takeAt(i);
      m_held.remove(grab.keycode);
      ungrabKey(grab.keycode, grab.modifiers);
      return;
    }
  }
}

bool X11HotkeyBackend::nativeEventFilter(const QByteArray& eventType, void* message,
                                         qintptr* /*result*/) {
  if (eventType != "xcb_generic_event_t") {
    return false;
  }
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  const int type = event->response_type & 0x7f;
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
    return false;
  }
  // Press and release events share one layout.
  const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
  if (type == XCB_KEY_RELEASE) {
    // A held key is let go wherever its release is reported (a grab that ended early reports it
    // on the focused window); only a release on the root window is ours alone.
    const bool wasHeld = m_held.remove(press->detail);
    if (!wasHeld && press->event != m_root) {
      return false;
    }
    m_releasedAt.insert(press->detail, press->time);
    return wasHeld && press->event == m_root;
  }
  if (press->event != m_root) {
    return false;
  }
  const quint16 counted = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                          XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
  const auto state = quint16(press->state & counted & ~m_numLockMask);
  for (const Grab& grab : m_grabs) {
    if (grab.keycode == press->detail && grab.modifiers == state) {
      // One press of a combination acts once. A held key repeats: either as presses without
      // releases (detectable auto-repeat) or as release/press pairs with one timestamp.
      const auto released = m_releasedAt.constFind(grab.keycode);
      const bool repeat = m_held.contains(grab.keycode) ||
                          (released != m_releasedAt.cend() && *released == press->time);
      m_held.insert(grab.keycode);
      if (repeat) {
        return true;
      }
      if (pressed) {
        pressed(grab.id);
      }
      return true;
    }
  }
  return false;
}

}  // namespace ombrix

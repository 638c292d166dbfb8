/*
 * Compiles an xkbcommon keymap and answers two lookups on it: the character a key types and the
 * keycode that carries a keysym. current() and fromNames() each use a short-lived context and keep
 * the keymap with a layout index. A failure on the way leaves the keymap null, and text() and
 * xKeycodeOf() then answer with an empty result. Copies of a layout share one keymap.
 */
#include "shell/platform/KeyboardLayout.h"

#include <QByteArray>
#include <QChar>
#include <QGuiApplication>

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "shell/platform/KeyCodes.h"

namespace ombrix {
namespace {

using ContextPtr = std::unique_ptr<xkb_context, decltype(&xkb_context_unref)>;

ContextPtr newContext() {
  return {xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref};
}

// Takes over the caller's reference, which the shared pointer's deleter gives back.
std::shared_ptr<xkb_keymap> adopt(xkb_keymap* keymap) {
  if (keymap == nullptr) {
    return nullptr;
  }
  return {keymap, &xkb_keymap_unref};
}

}  // namespace

KeyboardLayout KeyboardLayout::current() {
  KeyboardLayout layout;
  const ContextPtr context = newContext();
  if (!context) {
    return layout;
  }
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // Each X11 step that fails falls through to the default keymap at the end.
  if (x11 != nullptr && x11->connection() != nullptr) {
    xcb_connection_t* connection = x11->connection();
    if (xkb_x11_setup_xkb_extension(
            connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr) == 1) {
      const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
      if (device != -1) {
        layout.m_keymap = adopt(xkb_x11_keymap_new_from_device(context.get(), connection, device,
                                                               XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (layout.m_keymap) {
          xkb_state* state =
              xkb_x11_state_new_from_device(layout.m_keymap.get(), connection, device);
          if (state != nullptr) {
            // A snapshot: a later switch of group shows only in a new current(). Without a state
            // the index stays 0, the first group.
            layout.m_layoutIndex = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
            xkb_state_unref(state);
          }
          return layout;
        }
      }
    }
  }
  layout.m_keymap =
      adopt(xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
  return layout;
}

KeyboardLayout KeyboardLayout::fromNames(const QString& rules, const QString& model,
                                         const QString& layoutName) {
  KeyboardLayout layout;
  const ContextPtr context = newContext();
  if (!context) {
    return layout;
  }
  const QByteArray rulesText = rules.toUtf8();
  const QByteArray modelText = model.toUtf8();
  const QByteArray layoutText = layoutName.toUtf8();
  xkb_rule_names names{};
  names.rules = rulesText.constData();
  names.model = modelText.constData();
  names.layout = layoutText.constData();
  layout.m_keymap =
      adopt(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  return layout;
}

QString KeyboardLayout::text(quint32 evdevCode) const {
  if (!m_keymap) {
    return {};
  }
  const xkb_keysym_t* symbols = nullptr;
  // Level 0 is the key without Shift. The offset turns evdev 30 into X keycode 38.
  const int count = xkb_keymap_key_get_syms_by_level(m_keymap.get(), evdevCode + kXKeycodeOffset,
                                                     m_layoutIndex, 0, &symbols);
  if (count != 1) {
    return {};
  }
  const char32_t character = xkb_keysym_to_utf32(symbols[0]);
  // Return, for one, maps to U+000D, a control character with nothing to display.
  if (character == 0 || QChar::category(character) == QChar::Other_Control) {
    return {};
  }
  return QString::fromUcs4(&character, 1);
}

std::optional<quint32> KeyboardLayout::xKeycodeOf(quint32 keysym) const {
  if (!m_keymap) {
    return std::nullopt;
  }
  const xkb_keycode_t last = xkb_keymap_max_keycode(m_keymap.get());
  for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap.get()); code <= last; ++code) {
    const xkb_keysym_t* symbols = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(m_keymap.get(), code, 0, 0, &symbols);
    for (int i = 0; i < count; ++i) {
      if (symbols[i] == keysym) {
        // The lowest matching keycode wins. It is already an X keycode, so kXKeycodeOffset must
        // not be added again.
        return code;
      }
    }
  }
  return std::nullopt;
}

}  // namespace ombrix

#pragma once

// Global hotkeys on X11: passive key grabs on the root window through Qt's own xcb connection,
// each also with Caps Lock and Num Lock on, and presses read in a native event filter.

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QSet>

#include <memory>

#include "shell/platform/HotkeyBackend.h"

struct xcb_connection_t;

namespace ombrix {

class X11HotkeyBackend final : public HotkeyBackend, public QAbstractNativeEventFilter {
 public:
  // Null unless the application runs on the xcb platform.
  static std::unique_ptr<X11HotkeyBackend> create();
  ~X11HotkeyBackend() override;
  Q_DISABLE_COPY(X11HotkeyBackend)

  bool grab(quint32 id, const Shortcut& shortcut) override;
  void ungrab(quint32 id) override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  X11HotkeyBackend(xcb_connection_t* connection, quint32 root, quint16 numLockMask);

  struct Grab {
    quint32 id;
    quint8 keycode;
    quint16 modifiers;
  };

  QList<quint16> lockVariants(quint16 modifiers) const;
  void ungrabKey(quint8 keycode, quint16 modifiers);

  xcb_connection_t* m_connection;
  quint32 m_root;
  quint16 m_numLockMask;
  QList<Grab> m_grabs;
  QSet<quint8> m_held;                  // grabbed keys pressed and not yet released
  QHash<quint8, quint32> m_releasedAt;  // server time of each key's last release
};

}  // namespace ombrix

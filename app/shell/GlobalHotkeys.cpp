#include "shell/GlobalHotkeys.h"

#include "shell/platform/HotkeyBackend.h"

namespace ombrix {

GlobalHotkeys& GlobalHotkeys::shared() {
  // Never destroyed: its grabs live on Qt's display connection, which may be gone by the time
  // static objects are destroyed; the display server drops them when the process ends.
  static auto* const instance = new GlobalHotkeys(&createHotkeyBackend);
  return *instance;
}

GlobalHotkeys::GlobalHotkeys(BackendFactory backendFactory, QObject* parent)
    : QObject(parent), m_backendFactory(std::move(backendFactory)) {}

GlobalHotkeys::~GlobalHotkeys() {
  unregisterAll();
}

void GlobalHotkeys::registerHotkeys(const HotkeyMap& hotkeys, Perform perform) {
  unregisterAll();
  m_perform = std::move(perform);
  if (!m_backend) {
    m_backend = m_backendFactory();
    m_backend->pressed = [this](quint32 id) { dispatch(id); };
  }
  QList<HotkeyAction> conflicts;
  for (const HotkeyAction action : allHotkeyActions()) {
    const auto found = hotkeys.constFind(action);
    if (found == hotkeys.cend()) {
      continue;
    }
    // Shift alone would steal ordinary typing.
    constexpr quint64 kCounted = Shortcut::kControl | Shortcut::kOption | Shortcut::kCommand;
    if ((found->modifierFlags & kCounted) == 0) {
      continue;
    }
    const quint32 id = hotkeyId(action);
    if (m_backend->grab(id, *found)) {
      m_registered.append(id);
      m_actions.insert(id, action);
    } else {
      conflicts.append(action);
    }
  }
  if (conflicts != m_conflicts) {
    m_conflicts = conflicts;
    Q_EMIT conflictsChanged();
  }
}

void GlobalHotkeys::unregisterAll() {
  if (m_backend) {
    for (const quint32 id : std::as_const(m_registered)) {
      m_backend->ungrab(id);
    }
  }
  m_registered.clear();
  m_actions.clear();
}

void GlobalHotkeys::dispatch(quint32 id) {
  const auto found = m_actions.constFind(id);
  if (found == m_actions.cend() || !m_perform) {
    return;
  }
  // Copies: perform may register again, which replaces both.
  const HotkeyAction action = *found;
  const Perform perform = m_perform;
  perform(action);
}

}  // namespace ombrix

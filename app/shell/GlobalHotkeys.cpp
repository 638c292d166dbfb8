#include "shell/GlobalHotkeys.h"

#include <QLoggingCategory>

#include "shell/platform/HotkeyBackend.h"

namespace ombrix {

namespace {

Q_LOGGING_CATEGORY(lcHotkeys, "ombrix.hotkeys")

// The parts of a shortcut that make the combination; other modifier bits do not count.
constexpr quint64 kModifiers =
    Shortcut::kShift | Shortcut::kControl | Shortcut::kOption | Shortcut::kCommand;

Shortcut combination(const Shortcut& shortcut) {
  return {shortcut.keyCode, shortcut.modifierFlags & kModifiers};
}

}  // namespace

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

HotkeyBackend& GlobalHotkeys::backend() {
  if (!m_backend) {
    m_backend = m_backendFactory();
    m_backend->pressed = [this](quint32 id) { dispatch(id); };
  }
  return *m_backend;
}

bool GlobalHotkeys::desktopGrabsKeys() {
  return backend().grabsKeys();
}

void GlobalHotkeys::registerHotkeys(const HotkeyMap& hotkeys, Perform perform) {
  unregisterAll();
  m_perform = std::move(perform);
  // Shift alone would steal ordinary typing.
  constexpr quint64 kCounted = Shortcut::kControl | Shortcut::kOption | Shortcut::kCommand;
  QHash<Shortcut, int> uses;
  for (auto it = hotkeys.cbegin(); it != hotkeys.cend(); ++it) {
    if ((it->modifierFlags & kCounted) != 0) {
      ++uses[combination(*it)];
    }
  }
  // The desktop's key grabs are set up (on X11, a few round trips for its keyboard map) only once
  // there is something to grab: by default nothing is, and a launch need not wait for them.
  const bool grabsKeys = uses.isEmpty() || backend().grabsKeys();
  QList<HotkeyAction> conflicts;
  QMap<HotkeyAction, QString> reasons;
  for (const HotkeyAction action : allHotkeyActions()) {
    const auto found = hotkeys.constFind(action);
    if (found == hotkeys.cend() || (found->modifierFlags & kCounted) == 0) {
      continue;
    }
    // Nothing holds the combination: no application may take any here.
    if (!grabsKeys) {
      conflicts.append(action);
      reasons.insert(action,
                     QStringLiteral("This desktop does not let apps take global shortcuts"));
      continue;
    }
    // One combination for two actions: which one a press meant cannot be told, so neither gets
    // it and both are listed.
    if (uses.value(combination(*found)) > 1) {
      conflicts.append(action);
      reasons.insert(action, QStringLiteral("Another action has the same shortcut."));
      qCWarning(lcHotkeys).noquote()
          << "the shortcut" << found->displayText() << "of" << hotkeyActionRawValue(action)
          << "is given to another action too; it is not registered";
      continue;
    }
    const quint32 id = hotkeyId(action);
    if (m_backend->grab(id, *found)) {
      m_registered.append(id);
      m_actions.insert(id, action);
    } else {
      conflicts.append(action);
      reasons.insert(action, QStringLiteral("Another app already uses this shortcut"));
      qCWarning(lcHotkeys).noquote() << "the desktop refused the shortcut" << found->displayText()
                                     << "of" << hotkeyActionRawValue(action);
    }
  }
  if (!grabsKeys && !conflicts.isEmpty()) {
    qCWarning(lcHotkeys).noquote()
        << "this desktop lets no application take global shortcuts; the" << conflicts.size()
        << "set here are not registered (the media keys still reach Ombrix over MPRIS)";
  }
  m_conflictReasons = reasons;
  if (conflicts != m_conflicts) {
    m_conflicts = conflicts;
    Q_EMIT conflictsChanged();
  }
}

QString GlobalHotkeys::conflictReason(HotkeyAction action) const {
  return m_conflictReasons.value(action);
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

#pragma once

// System-wide hotkeys for the playback actions. registerHotkeys() grabs the combinations of a map
// (replacing every earlier registration) and calls `perform` on the GUI thread when one is
// pressed. Combinations the desktop refuses (another application holds them, or the desktop
// offers no key grabs) and a combination given to more than one action are left out, listed in
// conflicts() with the reason, and logged; the others work all the same. Combinations without
// Ctrl, Alt or Super are neither registered nor conflicts.

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "shell/Hotkeys.h"

namespace ombrix {

class HotkeyBackend;

class GlobalHotkeys : public QObject {
  Q_OBJECT
  Q_PROPERTY(QList<ombrix::HotkeyAction> conflicts READ conflicts NOTIFY conflictsChanged)

 public:
  using Perform = std::function<void(HotkeyAction)>;
  using BackendFactory = std::function<std::unique_ptr<HotkeyBackend>()>;

  // The process's instance, over the desktop's key grabs; created on first use.
  static GlobalHotkeys& shared();

  // The backend is made on the first registration.
  explicit GlobalHotkeys(BackendFactory backendFactory, QObject* parent = nullptr);
  ~GlobalHotkeys() override;
  Q_DISABLE_COPY(GlobalHotkeys)

  void registerHotkeys(const HotkeyMap& hotkeys, Perform perform);
  void unregisterAll();
  // The actions whose combinations were refused at the last registration, in action order. Where
  // the user sets the shortcuts, each of these is flagged.
  QList<HotkeyAction> conflicts() const { return m_conflicts; }
  // Why the action is in conflicts(), as the user is told; empty when it is not.
  QString conflictReason(HotkeyAction action) const;
  // Whether the desktop lets applications take system-wide key combinations at all (not on
  // Wayland without a shortcuts portal).
  bool desktopGrabsKeys();

 Q_SIGNALS:
  void conflictsChanged();

 private:
  void dispatch(quint32 id);
  HotkeyBackend& backend();

  BackendFactory m_backendFactory;
  std::unique_ptr<HotkeyBackend> m_backend;
  QList<quint32> m_registered;  // hot-key ids, in registration order
  QHash<quint32, HotkeyAction> m_actions;
  Perform m_perform;
  QList<HotkeyAction> m_conflicts;
  QMap<HotkeyAction, QString> m_conflictReasons;
};

}  // namespace ombrix

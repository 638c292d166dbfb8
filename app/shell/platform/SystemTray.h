#pragma once

// Whether the desktop shows a system tray, followed while the application runs: a
// StatusNotifierItem host (a watcher on the session bus with which a tray host has registered), or
// on X11 a tray that embeds icons (the owner of the X server's tray selection). Login often starts
// the application before the desktop's panel, so the watcher or the X11 tray may come, or the
// watcher's host register, long after launch; a panel that restarts takes either away for a while.
//
// Qt decides once per process whether the desktop has a D-Bus tray, the first time anything asks
// (QSystemTrayIcon::isSystemTrayAvailable, or a tray icon made) and by the same test: asked before
// the watcher is there, it never uses one. So nothing should ask Qt until this says a tray is
// there. The watcher is asked without waiting for it; until it answers there is no tray. A tray
// icon Qt puts in an X11 tray follows that tray by itself once made.
//
// Once Qt has made the process's first tray icon, every icon of the process lives in the kind of
// tray Qt chose then (the D-Bus tray when a host had registered, else the X11 tray), and only that
// kind counts: with both there, the other staying when that one goes leaves the icon nowhere.

#include <QDBusConnection>
#include <QObject>

#include <memory>

class QDBusServiceWatcher;

namespace ombrix {

class SystemTray final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool available READ isAvailable NOTIFY availableChanged)

 public:
  // The process's instance, over the session bus; made on first use.
  static SystemTray& shared();

  explicit SystemTray(const QDBusConnection& bus, QObject* parent = nullptr);
  ~SystemTray() override;
  Q_DISABLE_COPY(SystemTray)

  bool isAvailable() const;

  // Called just before a tray icon is made: the first one decides for the process which kind of
  // tray counts from then on, as it decides for Qt.
  void iconAboutToBeMade();

 Q_SIGNALS:
  void availableChanged();

 private Q_SLOTS:
  // Asks the watcher whether a host has registered (again: a host came or went).
  void askWatcher();

 private:
  class X11Tray;

  enum class Kind { any, statusNotifier, embedding };

  void setHostRegistered(bool registered);
  // Tells of a change of isAvailable().
  void update();

  QDBusConnection m_bus;
  std::unique_ptr<X11Tray> m_x11;
  QDBusServiceWatcher* m_watcher;
  bool m_hostRegistered = false;
  // The kind that holds the process's icons; any until the first is made.
  Kind m_holding = Kind::any;
  // A question to the watcher is in flight; the first icon came meanwhile, and its kind is
  // decided by the answer.
  bool m_answerPending = false;
  bool m_decideOnAnswer = false;
  bool m_available = false;
  // Answers to older questions are dropped.
  quint64 m_asked = 0;
};

}  // namespace ombrix

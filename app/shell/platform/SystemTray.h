#pragma once

// Whether the desktop shows a system tray, followed while the application runs: a
// StatusNotifierItem host (a watcher on the session bus with which a tray host has registered), or
// on X11 a tray that embeds icons. Login often starts the application before the desktop's panel,
// so the watcher may come, or its host register, long after launch; a panel that restarts takes
// the watcher away for a while.
//
// Qt decides once per process whether the desktop has a D-Bus tray, the first time anything asks
// (QSystemTrayIcon::isSystemTrayAvailable, or a tray icon made) and by the same test: asked before
// the watcher is there, it never uses one. So nothing should ask Qt until this says a tray is
// there. The watcher is asked without waiting for it; until it answers there is no tray.

#include <QDBusConnection>
#include <QObject>

#include <functional>

class QDBusServiceWatcher;

namespace ombrix {

class SystemTray final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool available READ isAvailable NOTIFY availableChanged)

 public:
  // The process's instance, over the session bus; made on first use.
  static SystemTray& shared();

  // `embeddingTray` says whether a tray that embeds icons is there; empty: the X server's tray
  // selection, on X11 only.
  explicit SystemTray(const QDBusConnection& bus, std::function<bool()> embeddingTray = {},
                      QObject* parent = nullptr);
  ~SystemTray() override;
  Q_DISABLE_COPY(SystemTray)

  bool isAvailable() const;

 Q_SIGNALS:
  void availableChanged();

 private Q_SLOTS:
  // Asks the watcher whether a host has registered (again: a host came or went).
  void askWatcher();

 private:
  void setHostRegistered(bool registered);

  QDBusConnection m_bus;
  std::function<bool()> m_embeddingTray;
  QDBusServiceWatcher* m_watcher;
  bool m_hostRegistered = false;
  // Answers to older questions are dropped.
  quint64 m_asked = 0;
};

}  // namespace ombrix

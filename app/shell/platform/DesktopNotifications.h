#pragma once

// Notifications through the desktop's notification server (org.freedesktop.Notifications on the
// session bus). Each notification has an identifier of ours; a later notification with the same
// identifier replaces the earlier one on screen (the server's replaces_id), so one group never
// stacks up a pile of track notifications.
//
// Bodies are outside text (track titles, artists, room names) and the server may read them as
// markup, so they are escaped. GUI thread only; nothing here waits for the server.

#include <map>
#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace ombrix {

class DesktopNotifications : public QObject {
  Q_OBJECT

 public:
  DesktopNotifications(QDBusConnection bus, QString appName, QObject* parent = nullptr);
  ~DesktopNotifications() override;
  Q_DISABLE_COPY(DesktopNotifications)

  // Shows a notification, replacing the last one posted under `identifier`. Without a server it
  // shows nothing and reports nothing.
  void post(const QString& identifier, const QString& title, const QString& body);

 private:
  struct Pending {
    QString title;
    QString body;
  };
  struct Slot {
    uint serverId = 0;  // the server's id of the last one shown; 0: none yet
    bool inFlight = false;
    // Posted while the previous one was still on its way: sent once the server has its id.
    std::optional<Pending> next;
  };

  void send(const QString& identifier, const Pending& notification);

  QDBusConnection m_bus;
  QString m_appName;
  std::map<QString, Slot> m_slots;
};

}  // namespace ombrix

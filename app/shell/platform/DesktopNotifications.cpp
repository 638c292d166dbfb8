/*
 * Sends notifications to the desktop's server over D-Bus without blocking, with one call at a time
 * per identifier. post() sends at once or, while that identifier's call is unanswered, parks the
 * notification in its slot; the reply handler stores the server's id and sends what was parked.
 * That id, carried into the next call, is what makes it replace the earlier notification.
 */
#include "shell/platform/DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace ombrix {

using namespace Qt::StringLiterals;

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString appName, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_appName(std::move(appName)) {}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::post(const QString& identifier, const QString& title,
                                const QString& body) {
  Slot& slot = m_slots[identifier];
  Pending notification{title, body};
  if (slot.inFlight) {
    // Overwrites whatever was parked: of A, B and C posted during A's call, only A and C are sent.
    slot.next = std::move(notification);
    return;
  }
  send(identifier, notification);
}

void DesktopNotifications::send(const QString& identifier, const Pending& notification) {
  if (!m_bus.isConnected()) {
    return;
  }
  Slot& slot = m_slots[identifier];
  QDBusMessage call = QDBusMessage::createMethodCall(
      u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
      u"org.freedesktop.Notifications"_s, u"Notify"_s);
  // The summary is plain text to every server; the body may be read as markup.
  call << m_appName << slot.serverId << QString() << notification.title
       << notification.body.toHtmlEscaped() << QStringList() << QVariantMap() << -1;
  slot.inFlight = true;
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, identifier](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<uint> reply = *finished;
            Slot& current = m_slots[identifier];
            current.inFlight = false;
            // An error keeps the last known id, and the parked notification still goes out.
            if (!reply.isError()) {
              current.serverId = reply.value();
            }
            if (current.next) {
              // Emptied before send(), so the same notification isn't sent again at the next
              // reply.
              const Pending next = *std::exchange(current.next, std::nullopt);
              send(identifier, next);
            }
          });
}

}  // namespace ombrix

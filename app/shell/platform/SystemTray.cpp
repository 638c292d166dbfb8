#include "shell/platform/SystemTray.h"

#include <QByteArray>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <cstdlib>

#include <xcb/xcb.h>

namespace ombrix {
namespace {

using namespace Qt::StringLiterals;

const QString kWatcherService = u"org.kde.StatusNotifierWatcher"_s;
const QString kWatcherPath = u"/StatusNotifierWatcher"_s;
// A watcher that does not answer within this is taken for none.
constexpr int kAnswerTimeoutMs = 5000;

// The screen number DISPLAY names (":0.1" is screen 1); 0 when it names none.
int displayScreen() {
  const QByteArray display = qgetenv("DISPLAY");
  const qsizetype colon = display.lastIndexOf(':');
  const qsizetype dot = display.indexOf('.', colon + 1);
  if (colon < 0 || dot < 0) {
    return 0;
  }
  bool ok = false;
  const int screen = display.mid(dot + 1).toInt(&ok);
  return ok ? screen : 0;
}

// An X11 tray that embeds icons owns the selection _NET_SYSTEM_TRAY_S<screen>.
bool x11EmbeddingTray() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) {
    return false;
  }
  const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(displayScreen());
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr);
  if (atom == nullptr) {
    return false;
  }
  const xcb_atom_t selection = atom->atom;
  std::free(atom);
  if (selection == XCB_ATOM_NONE) {
    return false;
  }
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, selection), nullptr);
  const bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return owned;
}

}  // namespace

SystemTray& SystemTray::shared() {
  static auto* const instance = new SystemTray(QDBusConnection::sessionBus());
  return *instance;
}

SystemTray::SystemTray(const QDBusConnection& bus, std::function<bool()> embeddingTray,
                       QObject* parent)
    : QObject(parent),
      m_bus(bus),
      m_embeddingTray(embeddingTray ? std::move(embeddingTray) : &x11EmbeddingTray),
      m_watcher(new QDBusServiceWatcher(
          kWatcherService, m_bus,
          QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
          this)) {
  if (!m_bus.isConnected()) {
    return;
  }
  connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &SystemTray::askWatcher);
  connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
    ++m_asked;
    setHostRegistered(false);
  });
  // The watcher's own word when a tray host comes or goes.
  for (const QString& signal :
       {u"StatusNotifierHostRegistered"_s, u"StatusNotifierHostUnregistered"_s}) {
    m_bus.connect(kWatcherService, kWatcherPath, kWatcherService, signal, this, SLOT(askWatcher()));
  }
  askWatcher();
}

SystemTray::~SystemTray() = default;

bool SystemTray::isAvailable() const {
  return m_hostRegistered || m_embeddingTray();
}

void SystemTray::askWatcher() {
  QDBusMessage question = QDBusMessage::createMethodCall(
      kWatcherService, kWatcherPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
  question << kWatcherService << u"IsStatusNotifierHostRegistered"_s;
  // Asking does not start a watcher the desktop has not started.
  question.setAutoStartService(false);
  const quint64 asked = ++m_asked;
  auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(question, kAnswerTimeoutMs), this);
  connect(call, &QDBusPendingCallWatcher::finished, this,
          [this, asked](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            if (asked != m_asked) {
              return;
            }
            const QDBusPendingReply<QDBusVariant> reply = *answered;
            setHostRegistered(!reply.isError() && reply.value().variant().toBool());
          });
}

void SystemTray::setHostRegistered(bool registered) {
  if (registered == m_hostRegistered) {
    return;
  }
  m_hostRegistered = registered;
  // Where a tray that embeds icons is there, the tray stays available either way.
  if (!m_embeddingTray()) {
    Q_EMIT availableChanged();
  }
}

}  // namespace ombrix

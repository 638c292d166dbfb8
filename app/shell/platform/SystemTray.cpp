#include "shell/platform/SystemTray.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <cstdlib>
#include <functional>
#include <utility>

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

xcb_atom_t internAtom(xcb_connection_t* connection, const QByteArray& name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, quint16(name.size()), name.constData()), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

}  // namespace

// An X11 tray that embeds icons owns the selection _NET_SYSTEM_TRAY_S<screen>. One that starts
// announces itself with a MANAGER client message on the root window; one that goes destroys the
// window that owns the selection. Both reach the application's X connection, where Qt's own tray
// icon follows them too: nothing here takes an event from Qt.
class SystemTray::X11Tray final : public QAbstractNativeEventFilter {
 public:
  // Null where the application does not run on X11.
  static std::unique_ptr<X11Tray> follow(std::function<void()> changed) {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
      return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = displayScreen(); i > 0 && screens.rem > 0; --i) {
      xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
      return nullptr;
    }
    auto tray = std::unique_ptr<X11Tray>(new X11Tray(connection, screens.data->root));
    tray->m_changed = std::move(changed);
    tray->readOwner();
    QCoreApplication::instance()->installNativeEventFilter(tray.get());
    return tray;
  }

  ~X11Tray() override {
    if (QCoreApplication::instance() != nullptr) {
      QCoreApplication::instance()->removeNativeEventFilter(this);
    }
  }
  Q_DISABLE_COPY(X11Tray)

  bool isThere() const { return m_owner != XCB_WINDOW_NONE; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") {
      return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
      case XCB_CLIENT_MESSAGE: {
        const auto* announced = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (announced->type == m_manager && announced->format == 32 &&
            announced->data.data32[1] == m_selection) {
          update();
        }
        break;
      }
      case XCB_DESTROY_NOTIFY:
        if (m_owner != XCB_WINDOW_NONE &&
            reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == m_owner) {
          update();
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  X11Tray(xcb_connection_t* connection, xcb_window_t root)
      : m_connection(connection),
        m_selection(
            internAtom(connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(displayScreen()))),
        m_manager(internAtom(connection, "MANAGER")) {
    // The announcement goes to the root window's StructureNotify listeners. Qt is one already
    // (for this same message); the bit is added to what the application selects there should it
    // not be.
    xcb_get_window_attributes_reply_t* rootAttributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, root), nullptr);
    if (rootAttributes != nullptr &&
        (rootAttributes->your_event_mask & XCB_EVENT_MASK_STRUCTURE_NOTIFY) == 0) {
      const uint32_t mask = rootAttributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    }
    std::free(rootAttributes);
  }

  // Who owns the selection now; its window is watched for its end.
  void readOwner() {
    m_owner = XCB_WINDOW_NONE;
    if (m_selection == XCB_ATOM_NONE) {
      return;
    }
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
    const xcb_window_t owner = reply != nullptr ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    if (owner == XCB_WINDOW_NONE) {
      return;
    }
    // The same events Qt's tray icon asks of that window. An owner gone meanwhile is no tray.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error = xcb_request_check(
            m_connection,
            xcb_change_window_attributes_checked(m_connection, owner, XCB_CW_EVENT_MASK, &mask))) {
      std::free(error);
      return;
    }
    m_owner = owner;
  }

  void update() {
    const bool was = isThere();
    readOwner();
    if (isThere() != was) {
      m_changed();
    }
  }

  xcb_connection_t* m_connection;
  xcb_atom_t m_selection;
  xcb_atom_t m_manager;
  xcb_window_t m_owner = XCB_WINDOW_NONE;
  std::function<void()> m_changed;
};

SystemTray& SystemTray::shared() {
  static auto* const instance = new SystemTray(QDBusConnection::sessionBus());
  return *instance;
}

SystemTray::SystemTray(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      m_bus(bus),
      m_x11(X11Tray::follow([this] { update(); })),
      m_watcher(new QDBusServiceWatcher(
          kWatcherService, m_bus,
          QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
          this)) {
  m_available = isAvailable();
  if (!m_bus.isConnected()) {
    return;
  }
  connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &SystemTray::askWatcher);
  connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
    ++m_asked;
    m_answerPending = false;
    if (std::exchange(m_decideOnAnswer, false) && m_holding == Kind::any) {
      m_holding = m_hostRegistered ? Kind::statusNotifier : Kind::embedding;
    }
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
  const bool embedding = m_x11 != nullptr && m_x11->isThere();
  switch (m_holding) {
    case Kind::statusNotifier:
      return m_hostRegistered;
    case Kind::embedding:
      return embedding;
    case Kind::any:
      break;
  }
  return m_hostRegistered || embedding;
}

void SystemTray::iconAboutToBeMade() {
  if (m_holding != Kind::any) {
    return;
  }
  // Qt asks the watcher the same question as it makes the icon (the answer to ours, when one is
  // on its way, is the nearest to that); without a host it docks in an X11 tray. Either way
  // isAvailable() reads as it did.
  if (m_answerPending) {
    m_decideOnAnswer = true;
    return;
  }
  m_holding = m_hostRegistered ? Kind::statusNotifier : Kind::embedding;
}

void SystemTray::askWatcher() {
  QDBusMessage question = QDBusMessage::createMethodCall(
      kWatcherService, kWatcherPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
  question << kWatcherService << u"IsStatusNotifierHostRegistered"_s;
  // Asking does not start a watcher the desktop has not started.
  question.setAutoStartService(false);
  const quint64 asked = ++m_asked;
  m_answerPending = true;
  auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(question, kAnswerTimeoutMs), this);
  connect(call, &QDBusPendingCallWatcher::finished, this,
          [this, asked](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            if (asked != m_asked) {
              return;
            }
            const QDBusPendingReply<QDBusVariant> reply = *answered;
            const bool registered = !reply.isError() && reply.value().variant().toBool();
            m_answerPending = false;
            if (std::exchange(m_decideOnAnswer, false) && m_holding == Kind::any) {
              m_holding = registered ? Kind::statusNotifier : Kind::embedding;
            }
            setHostRegistered(registered);
          });
}

void SystemTray::setHostRegistered(bool registered) {
  m_hostRegistered = registered;
  update();
}

void SystemTray::update() {
  const bool available = isAvailable();
  if (available != m_available) {
    m_available = available;
    Q_EMIT availableChanged();
  }
}

}  // namespace ombrix

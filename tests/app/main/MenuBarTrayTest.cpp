// The tray item as a desktop's tray sees it: on a private session bus with a StatusNotifierWatcher
// of the test's own (a tray host is registered), on X, so that Qt puts the item on D-Bus. The
// item comes and goes with the settings; the host's Activate opens the panel.
//
// Qt decides once per process whether the desktop has a D-Bus tray, so the watcher is up before
// anything asks.

#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMutex>
#include <QMutexLocker>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>

#include <chrono>

#include "app/model/EventLoopWait.h"
#include "app/views/MainWindowFixture.h"
#include "app/views/Screenshots.h"
#include "main/MenuBarExtra.h"
#include "main/MenuBarPanel.h"
#include "shell/AppDelegate.h"

using namespace Qt::StringLiterals;

namespace {

using namespace std::chrono_literals;

const QString kWatcherService = u"org.kde.StatusNotifierWatcher"_s;

// Hosts answer within seconds; a slow machine under the sanitizers gets ten.
bool waitFor(const std::function<bool()>& done) {
  return ombrix::testing::waitUntil(done, 10s);
}

// The desktop's side: a watcher that a tray host has registered with. It keeps the items that
// registered and forgets one whose name leaves the bus, as the desktop's watcher does. It answers
// on a thread of its own, because Qt asks it with a blocking call from the GUI thread.
class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  explicit Watcher(const QDBusConnection& bus)
      : m_names(new QDBusServiceWatcher(QString(), bus, QDBusServiceWatcher::WatchForUnregistration,
                                        this)) {
    connect(m_names, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
      m_names->removeWatchedService(name);
      const QMutexLocker lock(&m_mutex);
      m_items.removeAll(name);
    });
  }

  bool isHostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const {
    const QMutexLocker lock(&m_mutex);
    return m_items;
  }

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& serviceOrPath, const QDBusMessage& message) {
    // An item names its bus name, or only its object path on the caller's connection.
    const QString name = serviceOrPath.startsWith(u'/') ? message.service() : serviceOrPath;
    m_names->addWatchedService(name);
    const QMutexLocker lock(&m_mutex);
    if (!m_items.contains(name)) {
      m_items.append(name);
    }
  }
  void RegisterStatusNotifierHost(const QString&) {}

 private:
  QDBusServiceWatcher* m_names;
  mutable QMutex m_mutex;
  QStringList m_items;
};

class MenuBarTrayTest : public viewtest::ViewsFixture {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    s_thread = new QThread();
    s_thread->start();
    s_bus = new QDBusConnection(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"tray-host"_s));
    s_watcher = new Watcher(*s_bus);
    s_watcher->moveToThread(s_thread);
    ASSERT_TRUE(s_bus->registerObject(
        u"/StatusNotifierWatcher"_s, s_watcher,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(s_bus->registerService(kWatcherService));
  }

  static void TearDownTestSuite() {
    s_bus->unregisterService(kWatcherService);
    s_bus->unregisterObject(u"/StatusNotifierWatcher"_s);
    QMetaObject::invokeMethod(s_watcher, &QObject::deleteLater);
    s_thread->quit();
    s_thread->wait();
    delete s_thread;
    QDBusConnection::disconnectFromBus(s_bus->name());
    delete s_bus;
  }

  // An async call, as a tray host makes it; the GUI thread's events keep running meanwhile.
  static QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                           const QString& method, const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    QDBusPendingCall pending = s_bus->asyncCall(message, 5000);
    waitFor([&] { return pending.isFinished(); });
    return pending.reply();
  }

  static QThread* s_thread;
  static QDBusConnection* s_bus;
  static Watcher* s_watcher;
};

QThread* MenuBarTrayTest::s_thread = nullptr;
QDBusConnection* MenuBarTrayTest::s_bus = nullptr;
Watcher* MenuBarTrayTest::s_watcher = nullptr;

TEST_F(MenuBarTrayTest, TheItemComesAndGoesWithTheSettingsAndActivateOpensThePanel) {
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
  model->setHouseholds(viewtest::twoHouseholds());
  model->setSelectedCoordinatorId(std::string("p-den"));
  settings->setMenuBarExtra(false);
  settings->setMenuBarOnly(false);

  // The real probe: Qt's own answer on this desktop.
  ombrix::MenuBarExtra extra(*model, *settings);
  EXPECT_FALSE(extra.isShown());
  EXPECT_TRUE(s_watcher->items().isEmpty());

  settings->setMenuBarExtra(true);
  EXPECT_TRUE(extra.isShown());
  ASSERT_TRUE(waitFor([] { return s_watcher->items().size() == 1; }));
  const QString item = s_watcher->items().front();
  const QString itemInterface = u"org.kde.StatusNotifierItem"_s;
  const QString itemPath = u"/StatusNotifierItem"_s;

  // What the host reads of the item: active, with the context menu exported beside it.
  const auto property = [&](const QString& name) {
    const QDBusMessage reply =
        call(item, itemPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {itemInterface, name});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  };
  EXPECT_EQ(property(u"Status"_s).toString(), u"Active"_s);
  EXPECT_EQ(property(u"Menu"_s).value<QDBusObjectPath>().path(), u"/MenuBar"_s);

  // The host's click.
  const QDBusMessage activated = call(item, itemPath, itemInterface, u"Activate"_s, {0, 0});
  EXPECT_EQ(activated.type(), QDBusMessage::ReplyMessage) << activated.errorMessage().toStdString();
  ASSERT_TRUE(waitFor([&] { return extra.panel() != nullptr; }));
  EXPECT_TRUE(extra.panel()->isVisible());
  EXPECT_EQ(extra.panel()->roomPicker()->currentText(), u"Den + 2"_s);
  // It stands on the screen.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_TRUE(screen.contains(extra.panel()->frameGeometry()));

  // On X the panel takes the focus; the picker's list opening over it keeps it open.
  ombrix::MenuBarPanel* panel = extra.panel();
  EXPECT_TRUE(waitFor([panel] { return QApplication::activeWindow() == panel; }));
  // The screen as X shows it, for people to look at.
  settle(std::chrono::milliseconds(200));
  QGuiApplication::primaryScreen()
      ->grabWindow(0, panel->x() - 40, panel->y() - 40, panel->width() + 80, panel->height() + 80)
      .save(screenshots::path(u"menu-bar-panel-on-x"_s));
  panel->roomPicker()->showPopup();
  settle(std::chrono::milliseconds(300));
  EXPECT_EQ(extra.panel(), panel);
  panel->roomPicker()->hidePopup();
  settle(std::chrono::milliseconds(100));
  EXPECT_EQ(extra.panel(), panel);

  // Another window takes the focus: the panel closes. The host's Activate for the click that
  // took the focus does not open it again; a later click does.
  QWidget other;
  other.resize(200, 200);
  other.show();
  other.activateWindow();
  EXPECT_TRUE(waitFor([&extra] { return extra.panel() == nullptr; }));
  call(item, itemPath, itemInterface, u"Activate"_s, {0, 0});
  settle(std::chrono::milliseconds(100));
  EXPECT_EQ(extra.panel(), nullptr);
  time->advance(std::chrono::seconds(1));
  call(item, itemPath, itemInterface, u"Activate"_s, {0, 0});
  EXPECT_TRUE(waitFor([&extra] { return extra.panel() != nullptr; }));

  // The host shows the exported context menu; choosing "Open Ombrix" there opens a main window
  // (none is open) and closes the panel.
  const QDBusMessage layout = call(item, u"/MenuBar"_s, u"com.canonical.dbusmenu"_s, u"GetLayout"_s,
                                   {0, -1, QStringList()});
  ASSERT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
  QMap<QString, int> entries;
  {
    const QDBusArgument root = layout.arguments().value(1).value<QDBusArgument>();
    int rootId = 0;
    QVariantMap rootProperties;
    root.beginStructure();
    root >> rootId >> rootProperties;
    root.beginArray();
    while (!root.atEnd()) {
      QDBusVariant child;
      root >> child;
      const QDBusArgument entry = child.variant().value<QDBusArgument>();
      int id = 0;
      QVariantMap properties;
      entry.beginStructure();
      entry >> id >> properties;
      entry.endStructure();
      entries.insert(properties.value(u"label"_s).toString(), id);
    }
    root.endArray();
    root.endStructure();
  }
  EXPECT_EQ(entries.keys(), (QStringList{u"Open Ombrix"_s, u"Quit"_s}));
  int opened = 0;
  ombrix::AppDelegate::openMainWindow() = [&opened] { ++opened; };
  const QDBusMessage clicked = call(item, u"/MenuBar"_s, u"com.canonical.dbusmenu"_s, u"Event"_s,
                                    {entries.value(u"Open Ombrix"_s), u"clicked"_s,
                                     QVariant::fromValue(QDBusVariant(QVariant(0))), 0u});
  EXPECT_EQ(clicked.type(), QDBusMessage::ReplyMessage) << clicked.errorMessage().toStdString();
  EXPECT_TRUE(waitFor([&opened] { return opened == 1; }));
  ombrix::AppDelegate::openMainWindow() = nullptr;
  EXPECT_EQ(extra.panel(), nullptr);
  extra.showPanel();

  // Menu-bar-only mode keeps the item when the extra is switched off.
  settings->setMenuBarOnly(true);
  settings->setMenuBarExtra(false);
  EXPECT_TRUE(extra.isShown());
  EXPECT_EQ(s_watcher->items(), QStringList{item});

  // Both off: the item leaves the bus and the panel closes.
  settings->setMenuBarOnly(false);
  EXPECT_FALSE(extra.isShown());
  EXPECT_EQ(extra.panel(), nullptr);
  EXPECT_TRUE(waitFor([] { return s_watcher->items().isEmpty(); }));
  EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(item).value());

  // And comes back when switched on again.
  settings->setMenuBarExtra(true);
  EXPECT_TRUE(waitFor([] { return s_watcher->items().size() == 1; }));
}

}  // namespace

#include "MenuBarTrayTest.moc"

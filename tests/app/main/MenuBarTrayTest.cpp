// The tray item as a desktop's tray sees it: on a private session bus with a StatusNotifierWatcher
// of the test's own (a tray host is registered), on X, so that Qt puts the item on D-Bus. The
// item comes and goes with the settings; the host's Activate opens the panel.
//
// Qt decides once per process whether the desktop has a D-Bus tray. MenuBarTrayTest starts the
// watcher before anything asks; TrayComingLate starts it after the application has looked for a
// tray (login often starts the application before the desktop's panel), and runs in a process of
// its own; so does EmbeddingTrayComingLate, where an X11 tray comes late and no watcher ever does.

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
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include <xcb/xcb.h>

#include <QCheckBox>
#include <QLabel>

#include "app/main/FakeServices.h"
#include "app/model/EventLoopWait.h"
#include "app/settings/SettingsFixture.h"
#include "app/views/MainWindowFixture.h"
#include "app/views/Palettes.h"
#include "app/views/Screenshots.h"
#include "main/AppWindows.h"
#include "main/MenuBarExtra.h"
#include "main/MenuBarPanel.h"
#include "settings/GeneralSettings.h"
#include "settings/SettingsView.h"
#include "shell/AppDelegate.h"
#include "shell/platform/DefaultsStore.h"
#include "shell/platform/SystemTray.h"
#include "views/ContentView.h"

using namespace Qt::StringLiterals;

namespace {

using namespace std::chrono_literals;

const QString kWatcherService = u"org.kde.StatusNotifierWatcher"_s;

// Hosts answer within seconds; a slow machine under the sanitizers gets ten.
bool waitFor(const std::function<bool()>& done) {
  return ombrix::testing::waitUntil(done, 10s);
}

// A desktop's panel with an X11 tray that embeds icons: on an X connection of its own it owns the
// screen's tray selection and announces itself on the root window, and it takes the requests of
// icons to be docked (it does not embed them: the request is what an icon sends a tray).
class EmbeddingTray {
 public:
  EmbeddingTray() {
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber; ++i) {
      xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;
    m_window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screens.data->root_visual, 0, nullptr);
    const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
    m_opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
    xcb_set_selection_owner(m_connection, m_window, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t announce{};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = root;
    announce.type = atom("MANAGER");
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = m_window;
    xcb_send_event(m_connection, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&announce));
    xcb_flush(m_connection);
  }
  // The panel quits: its window, and with it the selection, goes.
  ~EmbeddingTray() { xcb_disconnect(m_connection); }
  EmbeddingTray(const EmbeddingTray&) = delete;
  EmbeddingTray& operator=(const EmbeddingTray&) = delete;

  // How many times an icon has asked to be docked so far.
  int dockRequests() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == m_opcode &&
          message->data.data32[1] == 0) {  // SYSTEM_TRAY_REQUEST_DOCK
        ++m_dockRequests;
      }
      std::free(event);
    }
    return m_dockRequests;
  }

 private:
  xcb_atom_t atom(const QByteArray& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(name.size()), name.constData()),
        nullptr);
    const xcb_atom_t made = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return made;
  }

  xcb_connection_t* m_connection;
  xcb_window_t m_window;
  xcb_atom_t m_opcode;
  int m_dockRequests = 0;
};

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

  bool isHostRegistered() const {
    ++m_askedForHost;
    return true;
  }
  // How many times it was asked whether a host registered.
  int askedForHost() const { return m_askedForHost; }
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
  mutable std::atomic<int> m_askedForHost = 0;
};

// The desktop's watcher on a connection and a thread of its own, registered on the bus while it
// lives.
class DesktopWatcher {
 public:
  DesktopWatcher() {
    m_thread.start();
    m_bus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"tray-host"_s));
    m_watcher = new Watcher(*m_bus);
    m_watcher->moveToThread(&m_thread);
    registered = m_bus->registerObject(
                     u"/StatusNotifierWatcher"_s, m_watcher,
                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
                 m_bus->registerService(kWatcherService);
  }
  ~DesktopWatcher() {
    m_bus->unregisterService(kWatcherService);
    m_bus->unregisterObject(u"/StatusNotifierWatcher"_s);
    QMetaObject::invokeMethod(m_watcher, &QObject::deleteLater);
    m_thread.quit();
    m_thread.wait();
    QDBusConnection::disconnectFromBus(m_bus->name());
  }
  DesktopWatcher(const DesktopWatcher&) = delete;
  DesktopWatcher& operator=(const DesktopWatcher&) = delete;

  const Watcher& watcher() const { return *m_watcher; }
  QDBusConnection& bus() { return *m_bus; }

  bool registered = false;

 private:
  QThread m_thread;
  std::unique_ptr<QDBusConnection> m_bus;
  Watcher* m_watcher;
};

class MenuBarTrayTest : public viewtest::ViewsFixture {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    s_desktop = new DesktopWatcher();
    ASSERT_TRUE(s_desktop->registered);
    s_watcher = &s_desktop->watcher();
    s_bus = &s_desktop->bus();
  }

  static void TearDownTestSuite() {
    delete s_desktop;
    s_desktop = nullptr;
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

  static DesktopWatcher* s_desktop;
  static QDBusConnection* s_bus;
  static const Watcher* s_watcher;
};

DesktopWatcher* MenuBarTrayTest::s_desktop = nullptr;
QDBusConnection* MenuBarTrayTest::s_bus = nullptr;
const Watcher* MenuBarTrayTest::s_watcher = nullptr;

TEST_F(MenuBarTrayTest, TheItemComesAndGoesWithTheSettingsAndActivateOpensThePanel) {
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
  // The application's own look for a tray, which asks the watcher without waiting for it.
  ASSERT_TRUE(waitFor([] { return ombrix::SystemTray::shared().isAvailable(); }));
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

// Menu-bar-only mode with every window closed: the tray is the one way to the application. When
// the desktop's tray goes (its panel restarts or quits), a main window opens, unless a window of
// the application is still on screen; the tray coming back takes nothing away. An X11 tray that
// stays does not stand in for the D-Bus tray that held the icon: Qt never moves it there.
class TrayGoingAway : public viewtest::ViewsFixture {};

TEST_F(TrayGoingAway, AMainWindowOpensWhenNothingElseLeadsToTheApplication) {
  ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
  struct Case {
    const char* name;
    bool settingsOpen;
    bool embeddingTrayStays;
    qsizetype mainWindows;
  };
  for (const Case& c :
       {Case{"no window open", false, false, 1}, Case{"the settings open", true, false, 0},
        Case{"no window open, an X11 tray staying", false, true, 1}}) {
    SCOPED_TRACE(c.name);
    // The last case's desktop is gone for the application too.
    ASSERT_TRUE(waitFor([] { return !ombrix::SystemTray::shared().isAvailable(); }));
    std::unique_ptr<EmbeddingTray> embedding;
    if (c.embeddingTrayStays) {
      embedding = std::make_unique<EmbeddingTray>();
    }
    auto desktop = std::make_unique<DesktopWatcher>();
    ASSERT_TRUE(desktop->registered);
    ASSERT_TRUE(waitFor([] { return ombrix::SystemTray::shared().isAvailable(); }));
    ASSERT_TRUE(waitFor([&] { return desktop->watcher().askedForHost() > 0; }));
    QTemporaryDir home;
    qputenv(ombrix::kTestRunnerVariable, QByteArray());
    auto delegate = std::make_unique<ombrix::AppDelegate>(
        ombrix::testing::fakeServices(time, std::make_shared<ombrix::FakeCore>()),
        std::make_unique<ombrix::DefaultsStore>(home.filePath(u"settings.json"_s)));
    qunsetenv(ombrix::kTestRunnerVariable);
    delegate->settings().setMenuBarOnly(true);
    delegate->applySettings();
    ASSERT_TRUE(delegate->menuBarOnlyInEffect());
    auto windows = std::make_unique<ombrix::AppWindows>(*delegate);
    ASSERT_TRUE(waitFor([&] { return windows->menuBarExtra().isShown(); }));
    if (c.settingsOpen) {
      windows->openSettings();
    }
    ASSERT_TRUE(windows->mainWindows().isEmpty());

    // The window is chosen as the mode ends.
    desktop.reset();
    ASSERT_TRUE(waitFor([&] { return !delegate->menuBarOnlyInEffect(); }));
    EXPECT_FALSE(windows->menuBarExtra().isShown());
    ASSERT_EQ(windows->mainWindows().size(), c.mainWindows);
    if (c.mainWindows > 0) {
      EXPECT_TRUE(windows->mainWindows().front()->isVisible());
    }

    // The panel is back: the tray stands in again, and what is on screen stays.
    desktop = std::make_unique<DesktopWatcher>();
    ASSERT_TRUE(desktop->registered);
    EXPECT_TRUE(waitFor([&] { return windows->menuBarExtra().isShown(); }));
    EXPECT_TRUE(delegate->menuBarOnlyInEffect());
    EXPECT_EQ(windows->mainWindows().size(), c.mainWindows);
    windows.reset();
    delegate.reset();
  }
}

// The tray item and the General tab as the application makes them when the desktop's panel has
// not started yet: the menu-bar extra asked for, and no tray on the private bus or the X server.
class LateTrayFixture : public settingstest::SettingsFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kWatcherService));
    settings->setMenuBarExtra(true);
    settings->setMenuBarOnly(false);
    extra = std::make_unique<ombrix::MenuBarExtra>(*model, *settings);
    ombrix::SettingsEnvironment env = environment();
    env.systemTray = nullptr;  // the desktop's own
    tab = std::make_unique<ombrix::GeneralSettings>(env);
    tab->resize(ombrix::SettingsView::kSize);
    tab->show();
    hint = tab->findChild<QLabel*>(u"noTrayLabel"_s);
    extraRow = tab->findChild<QCheckBox*>(u"menuBarExtraCheckBox"_s);
    ASSERT_NE(hint, nullptr);
    ASSERT_NE(extraRow, nullptr);
  }

  void TearDown() override {
    tab.reset();
    extra.reset();
  }

  std::unique_ptr<ombrix::MenuBarExtra> extra;
  std::unique_ptr<ombrix::GeneralSettings> tab;
  QLabel* hint = nullptr;
  QCheckBox* extraRow = nullptr;
};

// The desktop's panel starts after the application, which has looked for a tray and found none:
// the tray is used once its watcher comes (the item registers with it, the General tab's word that
// there is no tray goes), and given up while the watcher is away.
class TrayComingLate : public LateTrayFixture {};

TEST_F(TrayComingLate, TheItemAndTheGeneralTabFollowTheWatcher) {
  // Menu-bar-only mode, chosen before: it counts once there is a tray to live in.
  qputenv(ombrix::kTestRunnerVariable, QByteArray());
  ombrix::AppDelegate delegate(
      {}, std::make_unique<ombrix::DefaultsStore>(home.path(u"delegate.json"_s)));
  qunsetenv(ombrix::kTestRunnerVariable);
  delegate.settings().setMenuBarOnly(true);
  delegate.applySettings();
  // Looked for, not there.
  settle(std::chrono::milliseconds(300));
  EXPECT_FALSE(extra->isShown());
  EXPECT_TRUE(hint->isVisible());
  EXPECT_FALSE(extraRow->isEnabled());
  EXPECT_FALSE(delegate.menuBarOnlyInEffect());

  auto desktop = std::make_unique<DesktopWatcher>();
  ASSERT_TRUE(desktop->registered);
  const Watcher& watcher = desktop->watcher();
  EXPECT_TRUE(waitFor([&] { return extra->isShown() && watcher.items().size() == 1; }))
      << "items at the watcher: " << watcher.items().join(u", "_s).toStdString();
  EXPECT_TRUE(waitFor([&] { return !hint->isVisible(); }));
  EXPECT_TRUE(extraRow->isEnabled());
  EXPECT_TRUE(extraRow->isChecked());
  EXPECT_TRUE(delegate.menuBarOnlyInEffect());
  {
    const QPalette palette = testpalettes::kBoth[0].palette();
    const screenshots::Look look(&palette);
    EXPECT_TRUE(screenshots::save(*tab, u"settings-general-tray-came-later"_s));
  }

  // The panel restarts: the watcher goes and comes back.
  desktop.reset();
  EXPECT_TRUE(waitFor([&] { return !extra->isShown() && hint->isVisible(); }));
  EXPECT_FALSE(delegate.menuBarOnlyInEffect());
  desktop = std::make_unique<DesktopWatcher>();
  ASSERT_TRUE(desktop->registered);
  const Watcher& again = desktop->watcher();
  EXPECT_TRUE(waitFor([&] { return extra->isShown() && again.items().size() == 1; }));
  EXPECT_TRUE(waitFor([&] { return !hint->isVisible(); }));
}

// The desktop's panel, with an X11 tray and no watcher, starts after the application, which has
// looked for a tray and found none: the tray is used once it announces itself (the item asks it to
// dock, the General tab's word that there is no tray goes), given up when it goes and used again
// when it is back. A watcher that comes later holds no item of the application's: with the X11
// tray gone it is no tray for it. Qt puts the item in an X11 tray only while it finds no D-Bus
// tray, which it decides once per process: this runs in a process of its own.
class EmbeddingTrayComingLate : public LateTrayFixture {};

TEST_F(EmbeddingTrayComingLate, TheItemAndTheGeneralTabFollowTheTray) {
  // Looked for, not there.
  settle(std::chrono::milliseconds(300));
  EXPECT_FALSE(extra->isShown());
  EXPECT_TRUE(hint->isVisible());
  EXPECT_FALSE(extraRow->isEnabled());

  auto tray = std::make_unique<EmbeddingTray>();
  EXPECT_TRUE(waitFor([&] { return extra->isShown() && tray->dockRequests() > 0; }));
  EXPECT_TRUE(waitFor([&] { return !hint->isVisible(); }));
  EXPECT_TRUE(extraRow->isEnabled());

  // The panel restarts: the tray goes and comes back.
  tray.reset();
  EXPECT_TRUE(waitFor([&] { return !extra->isShown() && hint->isVisible(); }));
  EXPECT_FALSE(extraRow->isEnabled());
  tray = std::make_unique<EmbeddingTray>();
  EXPECT_TRUE(waitFor([&] { return extra->isShown() && tray->dockRequests() > 0; }));
  EXPECT_TRUE(waitFor([&] { return !hint->isVisible(); }));

  // A watcher comes beside it; then the X11 tray goes and the watcher stays.
  auto desktop = std::make_unique<DesktopWatcher>();
  ASSERT_TRUE(desktop->registered);
  ASSERT_TRUE(waitFor([&] { return desktop->watcher().askedForHost() > 0; }));
  settle(std::chrono::milliseconds(300));
  EXPECT_TRUE(extra->isShown());
  tray.reset();
  EXPECT_TRUE(waitFor([&] { return !extra->isShown() && hint->isVisible(); }));
  settle(std::chrono::milliseconds(300));
  EXPECT_FALSE(extra->isShown());
  EXPECT_FALSE(extraRow->isEnabled());
  EXPECT_TRUE(desktop->watcher().items().isEmpty());
  tray = std::make_unique<EmbeddingTray>();
  EXPECT_TRUE(waitFor([&] { return extra->isShown() && tray->dockRequests() > 0; }));
}

}  // namespace

#include "MenuBarTrayTest.moc"

// The application shell on a real X server: launch under a test runner, the menus following the
// model, the Space-bar rule, and the executable's version check and single instance.

#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalSocket>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>

#include <sys/resource.h>

#include "app/retro/FakeRetroControls.h"
#include "app/views/MainWindowFixture.h"
#include "main/AppWindows.h"
#include "main/MenuBarExtra.h"
#include "main/MenuBarPanel.h"
#include "settings/SettingsView.h"
#include "shell/AppDelegate.h"
#include "shell/AppVersion.h"
#include "shell/update/Updater.h"
#include "views/ContentView.h"
#include "views/SidebarView.h"
#include "widgets/PlatformText.h"

namespace {

using namespace std::chrono_literals;
using viewtest::group;
using viewtest::room;

// A delegate over FakeCore with its settings in a temporary folder; counts core starts.
class AppFixture : public ::testing::Test {
 protected:
  // A test process is a test runner: the updater starts no engine.
  AppFixture() {
    qputenv(ombrix::kTestRunnerVariable, QByteArray());
    ombrix::AppModelServices services;
    services.clock = time;
    services.scheduler = time;
    services.coreFactory = [this](const ombrix::CoreConfig& config,
                                  std::shared_ptr<ombrix::CoreListener> listener) {
      ++coreStarts;
      return core->start(config, std::move(listener));
    };
    delegate = std::make_unique<ombrix::AppDelegate>(
        services,
        std::make_unique<ombrix::DefaultsStore>(dir.filePath(QStringLiteral("settings.json"))));
  }

  ~AppFixture() override { qunsetenv(ombrix::kTestRunnerVariable); }

  static std::vector<ombrix::Household> householdOf(int groups) {
    ombrix::Household home;
    home.id = "hh";
    home.generation = ombrix::SonosGen::s2;
    for (int i = 0; i < groups; ++i) {
      const std::string id = "p-" + std::to_string(i);
      home.players.push_back(room(id, "Room " + std::to_string(i)));
      home.groups.push_back(
          group(id, {id}, "Room " + std::to_string(i), ombrix::TransportState::stopped));
    }
    return {home};
  }

  QTemporaryDir dir;
  std::shared_ptr<ombrix::FakeTime> time = std::make_shared<ombrix::FakeTime>();
  std::shared_ptr<ombrix::FakeCore> core = std::make_shared<ombrix::FakeCore>();
  std::atomic<int> coreStarts = 0;
  std::unique_ptr<ombrix::AppDelegate> delegate;
};

TEST_F(AppFixture, UnderATestRunnerLaunchSetsSharedAndStartsNoCore) {
  ASSERT_TRUE(ombrix::isRunningTests());
  delegate->launch();
  QTest::qWait(100);
  EXPECT_EQ(ombrix::AppDelegate::shared(), delegate.get());
  EXPECT_EQ(coreStarts.load(), 0);
  EXPECT_FALSE(delegate->model().hasCore());
  EXPECT_EQ(delegate->nowPlaying(), nullptr);
  // No Retro Mode controller was made: the test runner launches none.
  EXPECT_EQ(ombrix::AppDelegate::sharedRetro(), nullptr);
  EXPECT_FALSE(delegate->updater().canCheckForUpdates());
}

TEST_F(AppFixture, MenuTitlesFollowTheModel) {
  ombrix::AppWindows windows(*delegate);
  ContentView* window = windows.openMainWindow();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Ombrix"));
  EXPECT_EQ(window->minimumSize(), QSize(760, 540));
  ombrix::AppMenus* menus = windows.menusOf(window);
  ASSERT_NE(menus, nullptr);
  ombrix::AppModel& model = delegate->model();
  model.setHouseholds(viewtest::twoHouseholds());

  struct Case {
    std::optional<std::string> selected;
    bool showQueue;
    const char* playTitle;
    const char* queueTitle;
  };
  const Case cases[] = {
      {std::nullopt, false, "Play (Space)", "Show Queue"},
      {"p-den", true, "Pause (Space)", "Hide Queue"},    // playing
      {"p-study", false, "Play (Space)", "Show Queue"},  // paused
      {"p-patio", true, "Play (Space)", "Hide Queue"},   // stopped
      {"p-gone", false, "Play (Space)", "Show Queue"},   // no such group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected.value_or("none"));
    model.setSelectedCoordinatorId(c.selected);
    model.setShowQueue(c.showQueue);
    EXPECT_EQ(menus->playPauseAction()->text(), QString::fromUtf8(c.playTitle));
    EXPECT_EQ(menus->queueAction()->text(), QString::fromUtf8(c.queueTitle));
  }
  // The selected group starts playing: the title follows without a new selection.
  model.setSelectedCoordinatorId(std::string("p-study"));
  auto households = viewtest::twoHouseholds();
  households[0].groups[1].transport = ombrix::TransportState::transitioning;
  model.setHouseholds(households);
  EXPECT_EQ(menus->playPauseAction()->text(), QStringLiteral("Pause (Space)"));
  // Without an update engine the check is disabled.
  EXPECT_FALSE(menus->checkForUpdatesAction()->isEnabled());

  // Window > Ombrix brings the open main window forward rather than opening another; Settings…
  // opens the settings window, once.
  const QList<QAction*> windowItems = menus->windowMenu()->actions();
  ASSERT_FALSE(windowItems.isEmpty());
  EXPECT_EQ(windowItems[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+0")));
  windowItems[0]->trigger();
  EXPECT_EQ(windows.mainWindows().size(), 1);
  windows.openSettings();
  windows.openSettings();
  const auto settingsWindows = [] {
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      shown += qobject_cast<ombrix::SettingsView*>(w) != nullptr && w->isVisible() ? 1 : 0;
    }
    return shown;
  };
  EXPECT_EQ(settingsWindows(), 1);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<ombrix::SettingsView*>(w) != nullptr) {
      w->close();
    }
  }
  EXPECT_EQ(settingsWindows(), 0);
}

TEST_F(AppFixture, RetroModeTogglesTheRetroWindowAndSettingsHaveItsTab) {
  ombrix::AppWindows windows(*delegate);
  ContentView* window = windows.openMainWindow();
  ombrix::AppMenus* menus = windows.menusOf(window);
  QAction* retro = nullptr;
  for (QAction* item : menus->windowMenu()->actions()) {
    if (item->text() == QStringLiteral("Retro Mode")) {
      retro = item;
    }
  }
  ASSERT_NE(retro, nullptr);
  EXPECT_EQ(retro->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+R")));
  // No controller: nothing happens.
  retro->trigger();
  {
    retrotest::FakeRetroControls controls(delegate->settings(), true);
    EXPECT_EQ(ombrix::AppDelegate::sharedRetro(), &controls);
    retro->trigger();
    retro->trigger();
    retro->trigger();
    EXPECT_EQ(controls.calls, (QStringList{QStringLiteral("show(true)"), QStringLiteral("close"),
                                           QStringLiteral("show(true)")}));
  }
  EXPECT_EQ(ombrix::AppDelegate::sharedRetro(), nullptr);

  windows.openSettings();
  ASSERT_NE(windows.settingsWindow(), nullptr);
  EXPECT_EQ(windows.settingsWindow()->tabTitles().value(3), QStringLiteral("Appearance"));
  windows.settingsWindow()->close();
}

TEST_F(AppFixture, RoomsListsTheFirstNineGroupsAndSelectsByPosition) {
  ombrix::AppWindows windows(*delegate);
  ContentView* window = windows.openMainWindow();
  ombrix::AppMenus* menus = windows.menusOf(window);
  ombrix::AppModel& model = delegate->model();
  model.setHouseholds(householdOf(12));
  QList<QAction*> items = menus->roomsMenu()->actions();
  ASSERT_EQ(items.size(), 9);
  const std::vector<ombrix::Group> groups = model.allGroups();
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(items[i]->text(), QString::fromStdString(groups[size_t(i)].displayName));
    EXPECT_EQ(items[i]->shortcut(), QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)));
  }
  // Ctrl+3 in the main window selects the third group.
  QApplication::setActiveWindow(window);
  window->activateWindow();
  QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(model.selectedCoordinatorId(), groups[2].coordinatorId);
  items[8]->trigger();
  EXPECT_EQ(model.selectedCoordinatorId(), groups[8].coordinatorId);

  // Fewer groups later: the menu shrinks; an "&" in a name is shown, not taken as a mnemonic.
  auto two = householdOf(2);
  two[0].groups[0].displayName = "Den & Hall";
  model.setHouseholds(two);
  items = menus->roomsMenu()->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), QStringLiteral("Den && Hall"));
  model.setHouseholds({});
  EXPECT_TRUE(menus->roomsMenu()->actions().isEmpty());
}

TEST_F(AppFixture, SpaceBarPlaysAndPausesOnlyWhereNothingElseTakesIt) {
  QWidget main;
  main.setProperty(ombrix::kWindowIdentifierProperty, QStringLiteral("main-1"));
  auto* layout = new QVBoxLayout(&main);
  auto* list = new QListWidget(&main);
  list->addItems({QStringLiteral("a"), QStringLiteral("b")});
  auto* search = new QLineEdit(&main);
  auto* button = new QPushButton(QStringLiteral("Go"), &main);
  auto* plain = new QWidget(&main);
  plain->setFocusPolicy(Qt::StrongFocus);
  auto* slider = new QSlider(Qt::Horizontal, &main);
  layout->addWidget(list);
  layout->addWidget(search);
  layout->addWidget(button);
  layout->addWidget(plain);
  layout->addWidget(slider);
  QWidget other;  // a window that is not a main window (settings)
  auto* otherList = new QListWidget(&other);
  main.show();
  other.show();
  // The tray's panel, a window of its own with nothing focused in it.
  ombrix::MenuBarPanel panel(delegate->model());
  panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  panel.show();

  struct Case {
    const char* name;
    QWidget* focus;
    Qt::KeyboardModifiers modifiers;
    Qt::Key key;
    bool toggles;
  };
  const Case cases[] = {
      {"list", list, Qt::NoModifier, Qt::Key_Space, true},
      {"plain widget", plain, Qt::NoModifier, Qt::Key_Space, true},
      // Focused by a click on the volume or the position: the slider has no use for Space.
      {"slider", slider, Qt::NoModifier, Qt::Key_Space, true},
      {"keypad space", list, Qt::KeypadModifier, Qt::Key_Space, true},
      {"search field", search, Qt::NoModifier, Qt::Key_Space, false},
      {"button", button, Qt::NoModifier, Qt::Key_Space, false},
      {"ctrl", list, Qt::ControlModifier, Qt::Key_Space, false},
      {"shift", list, Qt::ShiftModifier, Qt::Key_Space, false},
      {"alt", list, Qt::AltModifier, Qt::Key_Space, false},
      {"meta", list, Qt::MetaModifier, Qt::Key_Space, false},
      {"another key", list, Qt::NoModifier, Qt::Key_A, false},
      {"other window", otherList, Qt::NoModifier, Qt::Key_Space, false},
      {"tray panel", &panel, Qt::NoModifier, Qt::Key_Space, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.focus->window()->activateWindow();
    QApplication::setActiveWindow(c.focus->window());
    c.focus->setFocus();
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QStringLiteral(" "));
    EXPECT_EQ(ombrix::AppDelegate::isPlayPauseSpace(c.focus, &press), c.toggles);
  }

  // A dialog over the main window takes the key.
  QDialog dialog(&main);
  dialog.setModal(true);
  dialog.show();
  list->setFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  EXPECT_FALSE(ombrix::AppDelegate::isPlayPauseSpace(list, &press));
  dialog.close();

  // Installed, the monitor consumes the Space of a list (which would otherwise select the current
  // row) and leaves the search field its space.
  QApplication::setActiveWindow(&main);
  const auto spaceOnCurrentRow = [list] {
    list->clearSelection();
    list->selectionModel()->setCurrentIndex(list->model()->index(1, 0),
                                            QItemSelectionModel::NoUpdate);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);
    return list->selectedItems().size();
  };
  ASSERT_EQ(spaceOnCurrentRow(), 1);  // without the monitor the list takes the key
  delegate->installSpaceBarMonitor();
  EXPECT_EQ(spaceOnCurrentRow(), 0);
  search->setFocus();
  QTest::keyClick(search, Qt::Key_Space);
  EXPECT_EQ(search->text(), QStringLiteral(" "));
  qApp->removeEventFilter(delegate.get());
}

TEST_F(AppFixture, MenuBarOnlyCountsOnlyWithATrayAndOpenOmbrixBringsAMainWindow) {
  ombrix::AppWindows windows(*delegate);
  // No tray on this platform: the item is not there whatever the settings say.
  EXPECT_FALSE(windows.menuBarExtra().isShown());
  bool tray = true;
  delegate->setSystemTrayProbe([&tray] { return tray; });
  ombrix::AppSettings& settings = delegate->settings();

  struct Case {
    bool menuBarOnly;
    bool tray;
    bool inEffect;
    // The mode ending with no window open opens a main window, which then stays.
    qsizetype mainWindows;
  };
  const Case cases[] = {{true, true, true, 0},
                        {true, false, false, 1},
                        {true, true, true, 1},
                        {false, true, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.menuBarOnly << c.tray);
    tray = c.tray;
    settings.setMenuBarOnly(c.menuBarOnly);
    delegate->applySettings();
    EXPECT_EQ(delegate->menuBarOnlyInEffect(), c.inEffect);
    EXPECT_EQ(settings.menuBarOnly(), c.menuBarOnly);  // the setting is kept
    EXPECT_EQ(windows.mainWindows().size(), c.mainWindows);
  }

  // In menu-bar-only mode with no window open, "Open Ombrix" opens one; pressed again, it brings
  // that window forward instead of opening another.
  settings.setMenuBarOnly(true);
  delegate->applySettings();
  ASSERT_TRUE(delegate->menuBarOnlyInEffect());
  windows.mainWindows().front()->close();
  ASSERT_TRUE(QTest::qWaitFor([&windows] { return windows.mainWindows().isEmpty(); }, 2000));
  ombrix::MenuBarPanel panel(delegate->model());
  panel.show();
  QSignalSpy dismissed(&panel, &ombrix::MenuBarPanel::dismissRequested);
  panel.openButton()->click();
  ASSERT_EQ(windows.mainWindows().size(), 1);
  ContentView* window = windows.mainWindows().front();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(dismissed.size(), 1);
  QWidget elsewhere;
  elsewhere.show();
  const auto activateElsewhere = [&elsewhere] {
    elsewhere.activateWindow();
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == &elsewhere; }, 2000);
  };
  ASSERT_TRUE(activateElsewhere());
  panel.openButton()->click();
  EXPECT_EQ(windows.mainWindows().size(), 1);
  EXPECT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000));

  // Leaving menu-bar-only mode brings the application (its main window) to the front.
  ASSERT_TRUE(activateElsewhere());
  settings.setMenuBarOnly(false);
  delegate->applySettings();
  EXPECT_FALSE(delegate->menuBarOnlyInEffect());
  EXPECT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 2000));
}

// Presses of the keys a Linux user expects, sent to the window that has the keyboard.
TEST_F(AppFixture, LinuxShortcutsOpenSettingsBringTheWindowBackAndCloseIt) {
  ombrix::AppWindows windows(*delegate);
  ContentView* window = windows.openMainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  ombrix::AppMenus* menus = windows.menusOf(window);
  EXPECT_EQ(menus->settingsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
  EXPECT_EQ(menus->closeWindowAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));

  const auto settingsWindow = []() -> QWidget* {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<ombrix::SettingsView*>(w) != nullptr && w->isVisible()) {
        return w;
      }
    }
    return nullptr;
  };
  QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
  QWidget* settings = settingsWindow();
  ASSERT_NE(settings, nullptr);
  settings->close();

  // Ctrl+0, pressed again and again, opens no other window.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(window, Qt::Key_0, Qt::ControlModifier);
  }
  EXPECT_EQ(windows.mainWindows().size(), 1);
  EXPECT_TRUE(window->isVisible());

  const QPointer<ContentView> closing = window;
  QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&closing] { return closing == nullptr; }, 5000));
  EXPECT_TRUE(windows.mainWindows().isEmpty());
}

// Ctrl+U shows and hides the queue from the search field too: on X the field's own keys would
// take it to clear the line.
TEST_F(AppFixture, TheQueueKeyReachesTheWindowFromTheSearchField) {
  ombrix::AppWindows windows(*delegate);
  ContentView* window = windows.openMainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(window->windowHandle(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(window->searchField()->hasFocus());
  QTest::keyClicks(window->searchField(), QStringLiteral("amber"));
  ASSERT_EQ(window->searchField()->text(), QStringLiteral("amber"));
  const bool shown = delegate->model().showQueue();
  QTest::keyClick(window->windowHandle(), Qt::Key_U, Qt::ControlModifier);
  EXPECT_NE(delegate->model().showQueue(), shown);
  EXPECT_EQ(window->searchField()->text(), QStringLiteral("amber"));
}

TEST_F(AppFixture, TheFirstFocusIsInTheSidebarAndAHeldSpaceActsOnce) {
  ombrix::AppModel& model = delegate->model();
  model.startCore(ombrix::CoreConfig{});
  ASSERT_TRUE(QTest::qWaitFor([&model] { return model.hasCore(); }, 10000));
  model.setHouseholds(viewtest::twoHouseholds());
  model.setSelectedCoordinatorId(std::string("p-den"));
  delegate->installSpaceBarMonitor();
  ombrix::AppWindows windows(*delegate);
  ContentView* window = windows.openMainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));

  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_NE(focus, window->searchField());
  EXPECT_TRUE(focus == window->sidebar() || window->sidebar()->isAncestorOf(focus))
      << focus->metaObject()->className();

  const auto toggles = [this] { return core->callCount("play") + core->callCount("pause"); };
  core->clearCalls();
  // Held down: the first press, then what the keyboard repeats.
  QTest::keyPress(focus, Qt::Key_Space);
  for (int i = 0; i < 5; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(focus, &repeat);
    EXPECT_TRUE(repeat.isAccepted());
  }
  QTest::keyRelease(focus, Qt::Key_Space);
  // Commands reach the core in order: once Next has, every press before it has too.
  model.next();
  ASSERT_TRUE(core->waitForCallCount("next", 1));
  EXPECT_EQ(toggles(), 1U);
  qApp->removeEventFilter(delegate.get());
  model.stopCore();
}

TEST_F(AppFixture, ClosingTheLastWindowQuitsUnlessTheTrayStandsInForIt) {
  ombrix::AppWindows windows(*delegate);
  QSignalSpy quitRequested(&windows, &ombrix::AppWindows::quitRequested);
  bool tray = false;
  delegate->setSystemTrayProbe([&tray] { return tray; });
  const auto closeAndSettle = [](QWidget* window) {
    const QPointer<QWidget> closing = window;
    window->close();
    return QTest::qWaitFor([&closing] { return closing == nullptr; }, 5000);
  };

  struct Case {
    bool menuBarOnly;
    bool tray;
    bool quits;
  };
  const Case cases[] = {
      {false, false, true},  // a desktop without a tray: nothing would be left to reach
      {false, true, true},
      {true, false, true},  // menu-bar-only mode is not in effect without a tray
      {true, true, false},  // the tray item stands in for the windows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "menu-bar-only " << c.menuBarOnly << ", tray " << c.tray);
    tray = c.tray;
    delegate->settings().setMenuBarOnly(c.menuBarOnly);
    delegate->applySettings();
    quitRequested.clear();

    // Another main window, the settings window or another window of ours (Retro Mode) still
    // open: nothing happens yet. A tool window (the tray's panel) does not count.
    ContentView* first = windows.openMainWindow();
    ContentView* second = windows.openMainWindow();
    windows.openSettings();
    auto* other = new QWidget();
    other->setAttribute(Qt::WA_DeleteOnClose);
    other->show();
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel.show();
    QWidget* settings = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<ombrix::SettingsView*>(w) != nullptr) {
        settings = w;
      }
    }
    ASSERT_NE(settings, nullptr);
    for (QWidget* window :
         {static_cast<QWidget*>(first), static_cast<QWidget*>(second), settings}) {
      ASSERT_TRUE(closeAndSettle(window));
      QCoreApplication::sendPostedEvents(&windows);
      EXPECT_EQ(quitRequested.count(), 0);
    }
    ASSERT_TRUE(closeAndSettle(other));
    QCoreApplication::sendPostedEvents(&windows);
    EXPECT_EQ(quitRequested.count(), c.quits ? 1 : 0);
  }
}

TEST_F(AppFixture, WhatTheUpdaterHasToTellIsShown) {
  ombrix::AppWindows windows(*delegate);
  ContentView* window = windows.openMainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  ombrix::update::Updater& updater = delegate->updater();
  const QString downloaded = QStringLiteral(
      "Ombrix 9.1 has been downloaded to /tmp/<b>updates</b>. This copy of Ombrix cannot replace "
      "itself; install the new version from there.");
  Q_EMIT updater.notice(downloaded);
  QMessageBox* notice = windows.updateNotice();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(notice));
  EXPECT_EQ(notice->text(), downloaded);
  EXPECT_EQ(notice->textFormat(), Qt::PlainText);
  EXPECT_FALSE(notice->isModal());

  // A later answer replaces the one still shown; closed, the next one is shown again.
  Q_EMIT updater.notice(QStringLiteral("Ombrix 9.1 is the newest version."));
  EXPECT_EQ(windows.updateNotice(), notice);
  EXPECT_EQ(notice->text(), QStringLiteral("Ombrix 9.1 is the newest version."));
  const QPointer<QMessageBox> closing = notice;
  notice->close();
  ASSERT_TRUE(QTest::qWaitFor([&closing] { return closing == nullptr; }, 5000));
  Q_EMIT updater.notice(QStringLiteral("Could not reach the update server: timed out"));
  ASSERT_NE(windows.updateNotice(), nullptr);
  EXPECT_TRUE(windows.updateNotice()->isVisible());
}

TEST_F(AppFixture, TheUpdaterWritesThroughTheOneSettingsStore) {
  // A settings file that does not parse: whatever writes first keeps a copy of it.
  const QString path = dir.filePath(QStringLiteral("broken.json"));
  const QByteArray broken = QByteArrayLiteral("{\"volumeStep\": 7, \"manualIPs\": [");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(broken);
  }
  {
    ombrix::AppModelServices services;
    services.clock = time;
    services.scheduler = time;
    ombrix::AppDelegate broken_(services, std::make_unique<ombrix::DefaultsStore>(path));
    broken_.updater().setChannel(ombrix::update::Updater::Channel::beta);
    broken_.settings().setVolumeStep(5);
  }
  QFile copy(path + QStringLiteral(".unreadable"));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), broken);
  // Both writes are in the one file.
  ombrix::DefaultsStore reread(path);
  EXPECT_TRUE(reread.isReadable());
  EXPECT_EQ(reread.value(QStringLiteral("updateChannel")).toString(), QStringLiteral("beta"));
  EXPECT_EQ(reread.value(QStringLiteral("volumeStep")).toInt(), 5);
}

// The built executable, run as a person runs it.
class ExecutableTest : public ::testing::Test {
 protected:
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("OMBRIX_DISABLE_SSDP"), QStringLiteral("1"));
    env.insert(QStringLiteral("OMBRIX_INSTANCE_NAME"), dir.filePath(QStringLiteral("instance")));
    // Leaks of the desktop libraries at exit are not this test's subject.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
  }

  QTemporaryDir dir;
};

TEST_F(ExecutableTest, TheCommandLinesOwnAnswersNeedNoDisplay) {
  struct Case {
    QStringList arguments;
    QString output;
  };
  const QString usage = QStringLiteral("Usage: ombrix [options]\n");
  const Case cases[] = {
      {{QStringLiteral("--version-check")}, ombrix::appVersionText() + QLatin1Char('\n')},
      {{QStringLiteral("-x"), QStringLiteral("--version-check"), QStringLiteral("y")},
       ombrix::appVersionText() + QLatin1Char('\n')},
      {{QStringLiteral("--version")},
       QStringLiteral("Ombrix ") + ombrix::appVersionText() + QLatin1Char('\n')},
      {{QStringLiteral("--help")}, usage},
      {{QStringLiteral("-h"), QStringLiteral("--version-check")}, usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    const QStringList& arguments = c.arguments;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(OMBRIX_APP_EXECUTABLE), arguments);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(output.startsWith(c.output)) << output.toStdString();
    if (c.output != usage) {
      EXPECT_EQ(output, c.output);
    }
  }
}

// Refused in one line on standard error with status 1, before any window: no desktop session at
// all, a display that is named but does not answer (where Qt would abort), and an option nobody
// knows (before any display is looked at, and after Qt has taken its own options out).
TEST_F(ExecutableTest, RefusesWithOneLineWithoutADesktopOrForAnUnknownOption) {
  int unused = 199;
  while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused)) ||
         QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(unused))) {
    ++unused;
  }
  const QString nobody = QStringLiteral(":%1").arg(unused);
  struct Case {
    const char* name;
    QStringList arguments;
    const char* platform;
    QByteArray err;
    QString display = {};
    QString wayland = {};
  };
  const Case cases[] = {
      {"a named display nobody serves",
       {},
       nullptr,
       "ombrix: cannot connect to the X11 display " + nobody.toLatin1() + "\n",
       nobody},
      {"a named Wayland display nobody serves",
       {},
       nullptr,
       "ombrix: cannot connect to the Wayland display wayland-nobody\n",
       {},
       QStringLiteral("wayland-nobody")},
      {"an unknown option without a display",
       {QStringLiteral("--verbose")},
       nullptr,
       "ombrix: unknown option '--verbose'\nTry 'ombrix --help' for the options Ombrix knows.\n"},
      {"an unknown option with a display nobody serves",
       {QStringLiteral("--verbose")},
       nullptr,
       "ombrix: unknown option '--verbose'\nTry 'ombrix --help' for the options Ombrix knows.\n",
       nobody},
      {"no display",
       {},
       nullptr,
       "ombrix: needs a graphical session (an X11 or Wayland desktop); neither DISPLAY nor "
       "WAYLAND_DISPLAY is set\n"},
      {"an unknown option",
       {QStringLiteral("--verison")},
       "offscreen",
       "ombrix: unknown option '--verison'\nTry 'ombrix --help' for the options Ombrix knows.\n"},
      {"an unknown option after Qt's own",
       {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-reverse"),
        QStringLiteral("-x")},
       nullptr,
       "ombrix: unknown option '-x'\nTry 'ombrix --help' for the options Ombrix knows.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (c.platform != nullptr) {
      env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(c.platform));
    }
    if (!c.display.isEmpty()) {
      env.insert(QStringLiteral("DISPLAY"), c.display);
    }
    if (!c.wayland.isEmpty()) {
      env.insert(QStringLiteral("WAYLAND_DISPLAY"), c.wayland);
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(OMBRIX_APP_EXECUTABLE), c.arguments);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardError(), c.err);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
  }
}

// The soft and hard limits of open files of a running process, from /proc.
std::pair<QByteArray, QByteArray> openFileLimits(qint64 pid) {
  QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
  if (!limits.open(QIODevice::ReadOnly)) {
    return {};
  }
  for (const QByteArray& line : limits.readAll().split('\n')) {
    if (line.startsWith("Max open files")) {
      const QList<QByteArray> fields =
          line.mid(qsizetype(sizeof("Max open files") - 1)).simplified().split(' ');
      if (fields.size() >= 2) {
        return {fields.at(0), fields.at(1)};
      }
    }
  }
  return {};
}

TEST_F(ExecutableTest, ASecondLaunchAsksTheFirstForItsWindowAndEnds) {
  QProcess first;
  first.setProcessEnvironment(environment());
  // Started as a desktop starts programs, at a soft limit of 1,024 open files.
  first.setChildProcessModifier([] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max > 1024) {
      limit.rlim_cur = 1024;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  });
  first.start(QStringLiteral(OMBRIX_APP_EXECUTABLE), {});
  ASSERT_TRUE(first.waitForStarted());
  // The first instance listens once it runs.
  const auto end = std::chrono::steady_clock::now() + 30s;
  bool listening = false;
  while (!listening && std::chrono::steady_clock::now() < end) {
    QLocalSocket probe;
    probe.connectToServer(dir.filePath(QStringLiteral("instance")));
    listening = probe.waitForConnected(100);
    if (!listening) {
      QThread::msleep(100);
    }
  }
  ASSERT_TRUE(listening) << first.readAllStandardError().toStdString();
  // The app runs at its hard limit: a burst of connections cannot take the last descriptor its
  // threads need.
  const auto [soft, hard] = openFileLimits(first.processId());
  EXPECT_FALSE(soft.isEmpty());
  EXPECT_EQ(soft, hard);

  QProcess second;
  second.setProcessEnvironment(environment());
  second.start(QStringLiteral(OMBRIX_APP_EXECUTABLE), {});
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardError().contains("already running"));

  QByteArray firstLog;
  const auto logEnd = std::chrono::steady_clock::now() + 10s;
  while (!firstLog.contains("another launch asked for the main window") &&
         std::chrono::steady_clock::now() < logEnd) {
    first.waitForReadyRead(100);
    firstLog += first.readAllStandardError();
  }
  EXPECT_TRUE(firstLog.contains("another launch asked for the main window"));
  EXPECT_EQ(first.state(), QProcess::Running);
  // Asked to end, it quits as the Quit command does: the core is stopped and the process ends.
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(10000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
}

}  // namespace

// The whole application in this process, composed as the executable composes it, with the real
// core against the speaker simulator on loopback, on a real X server (Xvfb) and a private session
// bus: the household shows in the main window and the tray's panel, the controls reach the
// speakers, quitting unsubscribes, the first frame of a launch with the topology cache lists the
// cached rooms, and without speakers the no-speakers view comes after its ten seconds. Pictures
// of the running app land in build/<preset>/screenshots/app_end_to_end_*.png.

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/views/Screenshots.h"
#include "content/AlarmEditor.h"
#include "content/AlarmList.h"
#include "content/AlarmRow.h"
#include "content/AlarmsView.h"
#include "content/BrowseListView.h"
#include "content/LibraryView.h"
#include "content/ToggleSwitch.h"
#include "main/AppWindows.h"
#include "main/MenuBarExtra.h"
#include "main/MenuBarPanel.h"
#include "main/OmbrixApp.h"
#include "main/SingleInstance.h"
#include "model/AppModel.h"
#include "shell/AppDelegate.h"
#include "shell/AppSettings.h"
#include "shell/update/Updater.h"
#include "sim/sim.h"
#include "views/ContentView.h"
#include "views/GroupRow.h"
#include "views/NowPlayingView.h"
#include "views/SidebarView.h"
#include "widgets/ArtworkView.h"
#include "widgets/ClampedText.h"
#include "widgets/ElidedLabel.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the event loop until `pred` holds; false after `limit`.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 20s) {
  return QTest::qWaitFor(pred, static_cast<int>(limit.count()));
}

// Sets environment variables for the life of the object and puts the old values back.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() {
    for (const auto& [name, old] : m_saved) {
      if (old) {
        qputenv(name.c_str(), *old);
      } else {
        qunsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void set(const char* name, const QString& value) {
    save(name);
    qputenv(name, value.toUtf8());
  }
  void unset(const char* name) {
    save(name);
    qunsetenv(name);
  }

 private:
  void save(const char* name) {
    if (m_saved.find(name) == m_saved.end()) {
      m_saved.emplace(name, qEnvironmentVariableIsSet(name)
                                ? std::optional<QByteArray>(qgetenv(name))
                                : std::nullopt);
    }
  }

  std::map<std::string, std::optional<QByteArray>> m_saved;
};

struct QuitResult {
  int status = -1;
  bool coreStopped = false;
  Clock::duration took{};
};

class EndToEndTest : public ::testing::Test {
 protected:
  ~EndToEndTest() override {
    if (m_app != nullptr) {
      m_app.reset();
      ombrix::OmbrixApp::waitForCoreShutdown();
    }
  }

  // Launches the application as main() does, on the environment a person's session would give
  // it, except that every setting, cache and runtime file lives in a temporary folder and the
  // speakers are the ones at `manualIps` (none: nothing to find).
  void launch(const std::optional<std::string>& manualIps) {
    ASSERT_TRUE(m_home.isValid());
    const QDir home(m_home.path());
    m_environment.set("HOME", home.path());
    m_environment.set("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")));
    m_environment.set("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")));
    m_environment.set("XDG_RUNTIME_DIR", home.path());
    m_environment.set("OMBRIX_INSTANCE_NAME", home.filePath(QStringLiteral("instance")));
    m_environment.set("OMBRIX_DISABLE_SSDP", QStringLiteral("1"));
    if (manualIps) {
      m_environment.set("OMBRIX_MANUAL_IPS", QString::fromStdString(*manualIps));
    } else {
      m_environment.unset("OMBRIX_MANUAL_IPS");
    }
    // Not a test runner: the launch runs to its end (core, Now Playing, hotkeys, first window).
    m_environment.unset(ombrix::kTestRunnerVariable);

    ombrix::OmbrixApp::configure();
    m_app = std::make_unique<ombrix::OmbrixApp>();
    m_launchedAt = Clock::now();
    m_app->launch();
    // Nothing here may leave loopback, whatever update feed the build names.
    m_app->delegate().updater().setAutomaticUpdates(false);
  }

  ombrix::AppModel& model() { return m_app->delegate().model(); }

  // The first main window, once it is shown.
  ContentView* mainWindow() {
    ContentView* window = nullptr;
    waitFor([&] {
      const QList<ContentView*> windows = m_app->windows().mainWindows();
      window = windows.isEmpty() ? nullptr : windows.front();
      return window != nullptr && window->isVisible() && window->windowHandle() != nullptr &&
             window->windowHandle()->isExposed();
    });
    if (window != nullptr) {
      // The pointer rests outside the window, so no control is drawn hovered in the pictures.
      const QRect screen = window->screen()->geometry();
      QCursor::setPos(window->screen(), screen.bottomRight());
    }
    return window;
  }

  // A picture of a widget of the running application under build/<preset>/screenshots/. Any
  // widget can be taken: a window, a panel, a popup.
  static void shoot(QWidget& widget, const QString& name) {
    // Let pending layouts and paints finish first.
    QTest::qWait(200);
    EXPECT_TRUE(screenshots::save(widget, name)) << name.toStdString();
  }

  // Quits through the application menu's Quit item from inside the event loop, then runs what
  // main() runs after its event loop: the application goes, and the core gets its moment to
  // unsubscribe.
  QuitResult quitThroughMenu(ContentView& window) {
    QAction* quit = nullptr;
    ombrix::AppMenus* menus = m_app->windows().menusOf(&window);
    for (QAction* action : menus->applicationMenu()->actions()) {
      if (action->menuRole() == QAction::QuitRole) {
        quit = action;
      }
    }
    QuitResult result;
    if (quit == nullptr) {
      ADD_FAILURE() << "no Quit item in the application menu";
      return result;
    }
    EXPECT_EQ(quit->text(), QStringLiteral("Quit"));
    Clock::time_point start;
    QTimer::singleShot(0, quit, [quit, &start] {
      start = Clock::now();
      quit->trigger();
    });
    // A quit that never ends the loop fails here instead of hanging the test.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(99); });
    watchdog.start(15s);
    result.status = QApplication::exec();
    watchdog.stop();
    m_app.reset();
    result.coreStopped = ombrix::OmbrixApp::waitForCoreShutdown();
    result.took = Clock::now() - start;
    return result;
  }

  QTemporaryDir m_home;
  ScopedEnvironment m_environment;
  std::unique_ptr<ombrix::OmbrixApp> m_app;
  Clock::time_point m_launchedAt;
};

// What the first frame of a main window painted: from the first paint event of one of its widgets
// while it is on screen until that paint pass (which flushes the frame to the window) has returned
// to the event loop, where an event posted at high priority during the pass arrives before
// anything queued meanwhile. A picture of the window as the X server holds it is taken then.
class FirstFrame : public QObject {
 public:
  explicit FirstFrame(QString pictureName) : m_pictureName(std::move(pictureName)) {
    qApp->installEventFilter(this);
  }
  ~FirstFrame() override { qApp->removeEventFilter(this); }
  Q_DISABLE_COPY(FirstFrame)

  bool seen = false;
  // The sidebar's room rows it painted, and whether it painted the search for speakers.
  std::set<QString> roomRows;
  bool discovering = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || seen) {
      return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* window = widget != nullptr ? qobject_cast<ContentView*>(widget->window()) : nullptr;
    if (window == nullptr || window->windowHandle() == nullptr ||
        !window->windowHandle()->isExposed()) {
      return false;
    }
    if (m_window == nullptr) {
      m_window = window;
      QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
    }
    if (auto* row = qobject_cast<GroupRow*>(widget)) {
      roomRows.insert(QString::fromStdString(row->group().displayName));
    }
    discovering = discovering || widget->objectName() == QStringLiteral("discoveringView");
    return false;
  }

  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) {
      return QObject::event(event);
    }
    seen = true;
    // What the X server holds of the window: the frame itself.
    EXPECT_TRUE(
        m_window->screen()->grabWindow(m_window->winId()).save(screenshots::path(m_pictureName)));
    return true;
  }

 private:
  QString m_pictureName;
  QPointer<ContentView> m_window;
};

// A subscription the simulated household holds: which speaker, which SID.
using Held = std::pair<size_t, std::string>;

std::set<Held> heldSubscriptions(sim::Sim& s) {
  std::set<Held> held;
  for (size_t i = 0; i < s.size(); ++i) {
    for (const sim::SubscriptionInfo& info : s.speaker(i).subscriptions()) {
      held.emplace(i, info.sid);
    }
  }
  return held;
}

TEST_F(EndToEndTest, ShowsTheHouseholdPlaysPausesSetsTheVolumeAndUnsubscribesOnQuit) {
  sim::Household household = sim::Household::three_rooms();
  household.demo_content = true;
  sim::Sim s(std::move(household));
  launch(s.manual_ips());
  ContentView* window = mainWindow();
  ASSERT_NE(window, nullptr) << "no main window appeared";

  // The group the simulator plays, and its track.
  const sim::Household simulated = s.household();
  std::string playing;
  for (const sim::Group& group : simulated.groups) {
    if (s.speaker(group.coordinator).state().transport_state == "PLAYING") {
      playing = group.coordinator;
    }
  }
  ASSERT_FALSE(playing.empty()) << "the demo household plays nothing";
  sim::Speaker& coordinator = s.speaker(playing);
  const sim::SpeakerState playingState = coordinator.state();
  ASSERT_GT(playingState.track, 0U);
  const QString title = QString::fromStdString(playingState.queue.at(playingState.track - 1).title);

  // The sidebar lists every simulated group under the name of its coordinator's room.
  const auto rows = [window] {
    std::map<std::string, GroupRow*> byCoordinator;
    for (GroupRow* row : window->findChildren<GroupRow*>()) {
      if (row->isVisible()) {
        byCoordinator[row->group().coordinatorId] = row;
      }
    }
    return byCoordinator;
  };
  ASSERT_TRUE(waitFor([&] { return rows().size() == simulated.groups.size(); }))
      << "the sidebar shows " << rows().size() << " groups";
  for (const sim::Group& group : simulated.groups) {
    SCOPED_TRACE(group.coordinator);
    GroupRow* row = rows()[group.coordinator];
    ASSERT_NE(row, nullptr);
    auto* name = row->findChild<ElidedLabel*>(QStringLiteral("groupNameLabel"));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->text().contains(QString::fromStdString(s.speaker(group.coordinator).room())))
        << name->text().toStdString();
  }

  // Choosing the playing group in the sidebar shows its track in the now playing view.
  QWidget* body = rows()[playing]->findChild<QWidget*>(QStringLiteral("groupBodyWidget"));
  ASSERT_NE(body, nullptr);
  QTest::mouseClick(body, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return model().selectedCoordinatorId() == playing; }));
  auto* nowPlaying = window->findChild<NowPlayingView*>(QStringLiteral("nowPlayingView"));
  ASSERT_TRUE(waitFor([&] {
    nowPlaying = window->findChild<NowPlayingView*>(QStringLiteral("nowPlayingView"));
    return nowPlaying != nullptr && nowPlaying->isVisible();
  })) << "the now playing view is not shown";
  auto* titleLabel = nowPlaying->findChild<ClampedLabel*>(QStringLiteral("titleLabel"));
  ASSERT_NE(titleLabel, nullptr);
  EXPECT_TRUE(waitFor([&] { return titleLabel->text() == title; }))
      << "shown: " << titleLabel->text().toStdString() << ", playing: " << title.toStdString();
  // Every group of the demo household plays from a queue whose album art its speakers serve:
  // each sidebar row fetches and shows its group's.
  for (const sim::Group& group : simulated.groups) {
    SCOPED_TRACE(group.coordinator);
    auto* art = rows()[group.coordinator]->findChild<ArtworkView*>();
    ASSERT_NE(art, nullptr);
    EXPECT_TRUE(waitFor([art] { return art->showsImage(); })) << "the row shows no album art";
  }
  auto* playPause = nowPlaying->findChild<QToolButton*>(QStringLiteral("playPauseButton"));
  ASSERT_NE(playPause, nullptr);
  EXPECT_TRUE(waitFor([&] { return playPause->accessibleName() == QStringLiteral("Pause"); }));
  shoot(*window, QStringLiteral("app_end_to_end_playing"));

  // The tray's panel shows the same track; a picture of it, then it closes again.
  ombrix::MenuBarExtra& tray = m_app->windows().menuBarExtra();
  tray.showPanel();
  ombrix::MenuBarPanel* panel = tray.panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(waitFor([&] { return panel->isVisible() && panel->titleLabel()->text() == title; }))
      << "the panel shows " << panel->titleLabel()->text().toStdString();
  shoot(*panel, QStringLiteral("app_end_to_end_tray_panel"));
  tray.hidePanel();
  ASSERT_TRUE(waitFor([&] { return tray.panel() == nullptr; }));

  // The play/pause control pauses the group on the speaker and plays it again; the Space bar in
  // the main window, with the sidebar's list focused, pauses it once more.
  struct Step {
    const char* name;
    std::function<void()> press;
    const char* action;
    const char* speakerState;
    const char* controlAfter;
  };
  const auto click = [playPause] { QTest::mouseClick(playPause, Qt::LeftButton); };
  const auto space = [window] {
    auto* list = window->findChild<QWidget*>(QStringLiteral("sidebarScrollArea"));
    ASSERT_NE(list, nullptr);
    list->setFocus();
    // The list hands the focus on to its selected row.
    QWidget* row = window->focusWidget();
    ASSERT_TRUE(row != nullptr && list->isAncestorOf(row));
    QTest::keyClick(row, Qt::Key_Space);
  };
  const Step steps[] = {
      {"click", click, "Pause", "PAUSED_PLAYBACK", "Play"},
      {"click again", click, "Play", "PLAYING", "Pause"},
      {"space", space, "Pause", "PAUSED_PLAYBACK", "Play"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const size_t mark = s.log().size();
    const size_t told = s.notifications().size();
    step.press();
    // The event loop runs meanwhile: a press soon after the last one goes out when the model's
    // transport lane is free again.
    EXPECT_TRUE(waitFor(
        [&] {
          return s.log()
              .wait_for(
                  {.speaker = coordinator.index(), .service = "AVTransport", .action = step.action},
                  0ms, mark)
              .has_value();
        },
        10s))
        << "the speaker was never asked to " << step.action;
    EXPECT_TRUE(waitFor([&] { return coordinator.state().transport_state == step.speakerState; }));
    // The control turns at once (the model's own change); the core toggles by what the speaker
    // last told it, so the next press waits until the speaker's event has reached the core.
    EXPECT_TRUE(s.notifications().wait_for(
        [&](const sim::Notification& n) {
          return n.speaker == coordinator.index() && n.service == "AVTransport" &&
                 n.status == 200 && n.body.find(step.speakerState) != std::string::npos;
        },
        10s, told))
        << "the speaker's " << step.speakerState << " event never reached the core";
    EXPECT_TRUE(waitFor([&] {
      return playPause->accessibleName() == QString::fromUtf8(step.controlAfter);
    })) << "the control shows "
        << playPause->accessibleName().toStdString();
    if (&step == &steps[0]) {
      shoot(*window, QStringLiteral("app_end_to_end_paused"));
    }
  }

  // The group volume slider sets the group's volume on the speakers.
  auto* slider = nowPlaying->findChild<QSlider*>(QStringLiteral("groupVolumeSlider"));
  ASSERT_NE(slider, nullptr);
  const uint32_t before = coordinator.state().volume;
  const size_t mark = s.log().size();
  QTest::keyClick(slider, slider->value() > 50 ? Qt::Key_PageDown : Qt::Key_PageUp);
  const int wanted = slider->value();
  const auto set = s.log().wait_for({.speaker = coordinator.index(),
                                     .service = "GroupRenderingControl",
                                     .action = "SetGroupVolume"},
                                    10s, mark);
  ASSERT_TRUE(set) << "no SetGroupVolume reached the speaker";
  EXPECT_EQ(set->arg("DesiredVolume"), std::to_string(wanted));
  EXPECT_TRUE(waitFor([&] { return coordinator.state().volume != before; }))
      << "the speaker's volume stayed " << before;

  // Quitting unsubscribes every subscription the app holds, all within two seconds.
  const std::set<Held> held = heldSubscriptions(s);
  ASSERT_FALSE(held.empty()) << "the app holds no subscriptions";
  const QuitResult quit = quitThroughMenu(*window);
  RecordProperty(
      "shutdown_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(quit.took).count()));
  EXPECT_EQ(quit.status, 0);
  EXPECT_TRUE(quit.coreStopped) << "the core was still stopping";
  EXPECT_LE(quit.took, 2s)
      << std::chrono::duration_cast<std::chrono::milliseconds>(quit.took).count() << " ms";
  for (const auto& [speaker, sid] : held) {
    SCOPED_TRACE(sid);
    EXPECT_TRUE(s.log().wait_for(
        {.speaker = speaker,
         .method = "UNSUBSCRIBE",
         .where = [sid = sid](const sim::Request& r) { return r.header("SID") == sid; }},
        1s))
        << "no UNSUBSCRIBE for a subscription of speaker " << speaker;
  }
  EXPECT_TRUE(heldSubscriptions(s).empty());
}

// A command still waiting on its speaker when the user quits fails as the core stops. Its failure
// has no event loop left to be shown in, and the core is not kept waiting for it.
TEST_F(EndToEndTest, ACommandCutShortByTheQuitDoesNotHoldTheCore) {
  sim::Household household = sim::Household::three_rooms();
  household.demo_content = true;
  sim::Sim s(std::move(household));
  std::string playing;
  for (const sim::Group& group : s.household().groups) {
    if (s.speaker(group.coordinator).state().transport_state == "PLAYING") {
      playing = group.coordinator;
    }
  }
  ASSERT_FALSE(playing.empty()) << "the demo household plays nothing";
  s.speaker(playing).script("AVTransport", "Pause", sim::Hang{});
  launch(s.manual_ips());
  ContentView* window = mainWindow();
  ASSERT_NE(window, nullptr) << "no main window appeared";
  // Playing as the app shows it, so that the press pauses.
  ASSERT_TRUE(waitFor([&] {
    const std::optional<ombrix::Group> group = model().group(playing);
    return group && group->transport == ombrix::TransportState::playing;
  }));

  const size_t mark = s.log().size();
  model().setSelectedCoordinatorId(playing);
  model().togglePlayPause();
  const sim::Match pause{
      .speaker = s.speaker(playing).index(), .service = "AVTransport", .action = "Pause"};
  ASSERT_TRUE(waitFor([&] { return s.log().wait_for(pause, 0ms, mark).has_value(); }))
      << "no Pause reached the speaker";

  const QuitResult quit = quitThroughMenu(*window);
  RecordProperty(
      "shutdown_ms",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(quit.took).count()));
  EXPECT_EQ(quit.status, 0);
  EXPECT_TRUE(quit.coreStopped)
      << "the core was still held after "
      << std::chrono::duration_cast<std::chrono::milliseconds>(quit.took).count() << " ms";
}

TEST_F(EndToEndTest, TheLibrarysArtistsLoadEachPageOnceAndATrackPlays) {
  sim::Household household = sim::Household::three_rooms();
  // Ten thousand tracks: a few hundred artists, several pages of them.
  household.library_tracks = 10000;
  sim::Sim s(std::move(household));
  launch(s.manual_ips());
  ContentView* window = mainWindow();
  ASSERT_NE(window, nullptr) << "no main window appeared";
  const std::string coordinator = s.household().groups.front().coordinator;
  ASSERT_TRUE(waitFor([&] { return model().group(coordinator).has_value(); }));
  model().setSelectedCoordinatorId(coordinator);
  model().setLibrarySegment(ombrix::LibrarySegment::artists);
  model().navigate(ombrix::Route::library);

  LibraryView* library = nullptr;
  ASSERT_TRUE(waitFor([&] {
    library = window->findChild<LibraryView*>();
    return library != nullptr && library->browseList() != nullptr &&
           library->browseList()->list() != nullptr &&
           library->browseList()->list()->total().value_or(0) > 300;
  })) << "the artists never loaded";
  BrowseListView* artists = library->browseList();
  const int total = *artists->list()->total();
  const auto artistBrowses = [&s] {
    std::vector<std::string> starts;
    for (const sim::Request& r : s.log().all()) {
      if (r.action == "Browse" && r.arg("ObjectID") == "A:ARTIST" &&
          r.arg("BrowseFlag") == "BrowseDirectChildren") {
        starts.push_back(r.arg("StartingIndex").value_or(""));
      }
    }
    return starts;
  };

  // Scrolled from the top to the bottom, a screen at a time.
  QScrollBar* bar = artists->listView()->verticalScrollBar();
  ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0; })) << "the list never laid out its rows";
  for (int value = 0; value < bar->maximum(); value += bar->pageStep()) {
    bar->setValue(value);
    QTest::qWait(20);
  }
  bar->setValue(bar->maximum());
  ASSERT_TRUE(waitFor([&] { return static_cast<int>(artists->list()->items().size()) == total; }))
      << artists->list()->items().size() << " of " << total << " artists loaded";
  shoot(*window, QStringLiteral("app_end_to_end_library"));
  std::vector<std::string> expected;
  for (int start = 0; start < total; start += 100) {
    expected.push_back(std::to_string(start));
  }
  std::vector<std::string> starts = artistBrowses();
  std::sort(starts.begin(), starts.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(starts, expected) << "each page of artists loads once";

  // A track of the Tracks segment, played with the default action: the speaker plays it.
  model().setLibrarySegment(ombrix::LibrarySegment::tracks);
  model().setLibraryPath({});
  BrowseListView* tracks = nullptr;
  ASSERT_TRUE(waitFor([&] {
    tracks = library->browseList();
    return tracks != nullptr && tracks->objectId() == "A:TRACKS" && tracks->list() != nullptr &&
           tracks->list()->items().contains(3);
  }));
  const ombrix::BrowseItem track = tracks->list()->items().at(3);
  tracks->activate(3);
  sim::Speaker& speaker = s.speaker(coordinator);
  EXPECT_TRUE(waitFor([&] {
    const sim::SpeakerState state = speaker.state();
    return state.transport_state == "PLAYING" && state.track > 0 &&
           state.track <= state.queue.size() && state.queue[state.track - 1].title == track.title;
  })) << "the speaker does not play "
      << track.title;
}

// The alarms list's keys, typed into the window, act on the row the keyboard is in, whichever of
// its parts has the focus and whichever row the list stood on before: what reaches the speakers
// says so.
TEST_F(EndToEndTest, TheAlarmsListsKeysActOnTheRowTheKeyboardIsIn) {
  sim::Sim s(sim::Household::three_rooms());
  const std::string bedroom = s.speaker("Bedroom").uuid();
  const std::string living = s.speaker("Living Room").uuid();
  const auto alarmAt = [](const char* id, const char* start, const std::string& room) {
    sim::Alarm alarm;
    alarm.id = id;
    alarm.start_time = start;
    alarm.room_uuid = room;
    return alarm;
  };
  // Drawn in this order: Bedroom 06:45, 07:15; Living Room 05:50, 18:00.
  s.set_alarms({alarmAt("11", "06:45:00", bedroom), alarmAt("12", "07:15:00", bedroom),
                alarmAt("13", "05:50:00", living), alarmAt("14", "18:00:00", living)});
  launch(s.manual_ips());
  ContentView* window = mainWindow();
  ASSERT_NE(window, nullptr) << "no main window appeared";
  ASSERT_TRUE(waitFor([&] { return model().hasGroups(); }));
  model().navigate(ombrix::Route::alarms);
  AlarmsView* view = nullptr;
  ASSERT_TRUE(waitFor([&] {
    view = window->findChild<AlarmsView*>();
    return view != nullptr && view->isVisible() && view->findChildren<AlarmRow*>().size() == 4;
  })) << "the alarms never showed";
  const auto row = [&](const std::string& id) {
    for (AlarmRow* r : view->findChildren<AlarmRow*>()) {
      if (r->alarm().id == id) {
        return r;
      }
    }
    return static_cast<AlarmRow*>(nullptr);
  };
  const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(window->windowHandle(), k, modifiers);
  };
  const auto tabTo = [&](QWidget* target) {
    for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i) {
      key(Qt::Key_Tab);
    }
    return QApplication::focusWidget() == target;
  };
  const auto currentId = [&] {
    AlarmRow* current = view->list()->currentRow();
    return current != nullptr ? current->alarm().id : std::string();
  };

  // Into the list from the sidebar: it stands on 06:45. On to 18:00's Edit button: Return edits
  // 18:00.
  window->sidebar()->browseRow(ombrix::Route::alarms)->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(tabTo(view->list()));
  EXPECT_EQ(currentId(), "11");
  ASSERT_TRUE(tabTo(row("14")->editButton()));
  key(Qt::Key_Return);
  ASSERT_NE(view->editor(), nullptr);
  EXPECT_EQ(view->editing()->id, "14");
  QTest::keyClick(view->editor(), Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return view->editor() == nullptr; }));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));

  // The list on 07:15 (up from the last row, past Living Room's header), the keyboard then back
  // up to 06:45's switch: Delete asks about 06:45, and its id is what the speakers are told to
  // destroy.
  view->list()->setFocus(Qt::TabFocusReason);
  key(Qt::Key_End);
  key(Qt::Key_Up);
  key(Qt::Key_Up);
  ASSERT_EQ(currentId(), "12");
  key(Qt::Key_Tab);
  key(Qt::Key_Backtab, Qt::ShiftModifier);
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(row("11")->toggle()));
  key(Qt::Key_Delete);
  ASSERT_NE(view->deleteDialog(), nullptr);
  EXPECT_EQ(view->confirmDelete()->id, "11");
  view->deleteDialog()->findChild<QPushButton*>(QStringLiteral("deleteAlarmButton"))->click();
  const auto destroyed = [&s] {
    std::vector<std::string> ids;
    for (const sim::Request& r : s.log().all()) {
      if (r.action == "DestroyAlarm") {
        ids.push_back(r.arg("ID").value_or(""));
      }
    }
    return ids;
  };
  ASSERT_TRUE(waitFor([&] { return !destroyed().empty(); })) << "no alarm was destroyed";
  EXPECT_EQ(destroyed(), std::vector<std::string>{"11"});
  EXPECT_TRUE(waitFor([&] { return view->findChildren<AlarmRow*>().size() == 3; }));
}

// A launch with the topology cache that a launch against the speakers left: the first frame of
// the main window already lists the cached rooms, never the search for speakers first, also with
// none of the speakers there any more.
TEST_F(EndToEndTest, WithTheTopologyCacheTheFirstFrameListsTheCachedRooms) {
  std::set<QString> rooms;
  {
    sim::Sim s(sim::Household::rooms(12));
    for (const sim::Group& group : s.household().groups) {
      rooms.insert(QString::fromStdString(s.speaker(group.coordinator).room()));
    }
    launch(s.manual_ips());
    ContentView* window = mainWindow();
    ASSERT_NE(window, nullptr) << "no main window appeared";
    const QString cache = ombrix::AppSettings::cacheDirectory() + QStringLiteral("/topology.json");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(cache); }, 30s)) << "no topology cache written";
    EXPECT_EQ(quitThroughMenu(*window).status, 0);
  }

  FirstFrame first(QStringLiteral("app_end_to_end_first_frame_from_cache"));
  launch(std::nullopt);
  ASSERT_TRUE(waitFor([&] { return first.seen; })) << "no frame painted";
  EXPECT_FALSE(first.discovering) << "the first frame shows the search for speakers";
  ASSERT_FALSE(first.roomRows.empty()) << "the first frame shows no rooms";
  for (const QString& row : first.roomRows) {
    EXPECT_TRUE(rooms.count(row) == 1) << row.toStdString() << " is not a cached room";
  }
  ContentView* window = mainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(quitThroughMenu(*window).status, 0);
}

TEST_F(EndToEndTest, WithoutSpeakersTheNoSpeakersViewComesAfterTenSeconds) {
  launch(std::nullopt);
  ContentView* window = mainWindow();
  ASSERT_NE(window, nullptr) << "no main window appeared";
  const auto shown = [window](const QString& name) {
    QWidget* view = window->findChild<QWidget*>(name);
    return view != nullptr && view->isVisible();
  };
  EXPECT_TRUE(shown(QStringLiteral("discoveringView")));

  // Watched as time passes: when the core said there are no speakers, and when the view came.
  std::optional<Clock::duration> statusAfter;
  std::optional<Clock::duration> viewAfter;
  bool discoveringUntilThen = true;
  waitFor(
      [&] {
        const Clock::duration now = Clock::now() - m_launchedAt;
        if (!statusAfter && model().status().kind() == ombrix::CoreStatus::Kind::noSpeakers) {
          statusAfter = now;
        }
        if (shown(QStringLiteral("noSpeakersView"))) {
          viewAfter = now;
          return true;
        }
        discoveringUntilThen = discoveringUntilThen && shown(QStringLiteral("discoveringView"));
        return false;
      },
      30s);
  ASSERT_TRUE(viewAfter) << "the no-speakers view never came";
  ASSERT_TRUE(statusAfter) << "the core never said there are no speakers";
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  EXPECT_GE(*viewAfter, 9s) << ms(*viewAfter) << " ms";
  EXPECT_LE(*viewAfter, 13s) << ms(*viewAfter) << " ms";
  EXPECT_LT(*statusAfter, *viewAfter);
  EXPECT_TRUE(discoveringUntilThen) << "something other than the discovery view came first";
  shoot(*window, QStringLiteral("app_end_to_end_no_speakers"));

  const QuitResult quit = quitThroughMenu(*window);
  EXPECT_EQ(quit.status, 0);
  EXPECT_TRUE(quit.coreStopped);
}

}  // namespace

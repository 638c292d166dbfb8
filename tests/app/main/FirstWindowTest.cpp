// The launch on a real X server with FakeCore: the first main window is chosen 0.7 s after launch,
// with the settings as they stand then; the launch's window draws the rooms that come after it is
// shown laid out from their first frame, and its first frame lists the cached rooms in view while
// the rows below are made right after it.

#include <QApplication>
#include <QLoggingCategory>
#include <QPointF>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main/FakeServices.h"
#include "app/views/Screenshots.h"
#include "main/AppWindows.h"
#include "main/LaunchTrace.h"
#include "shell/AppDelegate.h"
#include "shell/RetroWindowControls.h"
#include "support/FakeCore.h"
#include "support/FakeTime.h"
#include "views/ContentView.h"
#include "views/GroupRow.h"
#include "views/SidebarView.h"

namespace {

using namespace std::chrono_literals;

// The visible main windows of the application.
int visibleMainWindows() {
  int count = 0;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && qobject_cast<ContentView*>(window) != nullptr) {
      ++count;
    }
  }
  return count;
}

// One household of `count` rooms, a group each: as the topology cache gives it (`cached`: stale,
// every player offline) or as the speakers answer.
ombrix::Household household(int count, bool cached) {
  ombrix::Household h;
  h.id = "Sonos_H";
  h.generation = ombrix::SonosGen::s2;
  h.stale = cached;
  for (int i = 0; i < count; ++i) {
    const std::string id = "RINCON_" + std::to_string(i);
    ombrix::Player player;
    player.id = id;
    player.roomName = "Room " + std::to_string(i + 1);
    player.isVisible = true;
    player.online = !cached;
    h.players.push_back(player);
    ombrix::Group group;
    group.id = id + ":1";
    group.coordinatorId = id;
    group.memberIds = {id};
    group.displayName = player.roomName;
    h.groups.push_back(group);
  }
  return h;
}

// The room rows the window's list holds, from the top down: their places in the list.
std::vector<QRect> rowsOf(ContentView& window) {
  std::vector<QRect> rows;
  for (const GroupRow* row : window.sidebar()->findChildren<GroupRow*>()) {
    if (!row->isHidden()) {
      rows.push_back(row->geometry());
    }
  }
  std::sort(rows.begin(), rows.end(),
            [](const QRect& x, const QRect& y) { return x.top() < y.top(); });
  return rows;
}

// Watches the room rows a main window paints: any drawn squeezed, and the rows of the list as the
// first paint pass that draws one of them while the list holds `listed` rooms finds them (those
// out of view may still be waiting to be made: their place is kept).
class RowFrames : public QObject {
 public:
  struct Row {
    QRect geometry;
    int fullHeight;
  };

  RowFrames(ContentView& window, int listed) : m_window(window), m_listed(listed) {
    QApplication::instance()->installEventFilter(this);
  }
  ~RowFrames() override { QApplication::instance()->removeEventFilter(this); }
  Q_DISABLE_COPY(RowFrames)

  std::optional<std::vector<Row>> rows;
  int squeezed = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto* painted = qobject_cast<GroupRow*>(watched);
    if (event->type() != QEvent::Paint || painted == nullptr || painted->window() != &m_window) {
      return false;
    }
    squeezed += painted->height() < painted->sizeHint().height() ? 1 : 0;
    const QList<GroupRow*> all = m_window.sidebar()->findChildren<GroupRow*>();
    const auto* waiting =
        m_window.sidebar()->findChild<QWidget*>(QStringLiteral("waitingRowsSpace"));
    if (!rows && (all.size() == m_listed || (waiting != nullptr && !waiting->isHidden()))) {
      rows.emplace();
      for (const GroupRow* row : all) {
        rows->push_back({row->geometry(), row->sizeHint().height()});
      }
      std::sort(rows->begin(), rows->end(),
                [](const Row& x, const Row& y) { return x.geometry.top() < y.geometry.top(); });
    }
    return false;
  }

 private:
  ContentView& m_window;
  int m_listed;
};

// The launch trace's lines while one exists.
class LaunchLines {
 public:
  LaunchLines() {
    s_lines.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("ombrix.launch.info=true"));
    m_previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& text) {
          if (QByteArrayView(context.category) == "ombrix.launch") {
            s_lines.append(text);
          }
        });
  }
  ~LaunchLines() {
    qInstallMessageHandler(m_previous);
    QLoggingCategory::setFilterRules(QString());
  }
  LaunchLines(const LaunchLines&) = delete;
  LaunchLines& operator=(const LaunchLines&) = delete;

  // The row count of the first line that starts with `start`; none before it came.
  static std::optional<int> rowsOf(const QString& start) {
    for (const QString& line : std::as_const(s_lines)) {
      if (line.startsWith(start)) {
        return line.section(QStringLiteral(": "), 1).section(u' ', 0, 0).toInt();
      }
    }
    return std::nullopt;
  }

 private:
  static inline QStringList s_lines;
  QtMessageHandler m_previous = nullptr;
};

// Stands in for the Retro Mode window: counts the shows and whether they closed the main windows.
class RecordingRetro : public ombrix::RetroWindowControls {
 public:
  bool isVisible() const override { return shown; }
  void show(bool closeMainWindows) override {
    shown = true;
    shows.push_back(closeMainWindows);
  }
  void prepare() override { ++prepares; }
  void close() override { shown = false; }
  void applySize() override {}
  void pushSkin() override {}
  void pushWindowState() override {}
  void applyReplacesMain() override {}
  void handle(const QJsonObject&) override {}
  void sendToggleWindow(const QString&) override {}
  void resyncQueue() override {}
  int effectiveScale() const override { return 1; }
  QWidget* window() const override { return nullptr; }

  bool shown = false;
  std::vector<bool> shows;
  int prepares = 0;
};

class FirstWindowTest : public ::testing::Test {
 protected:
  FirstWindowTest() {
    // The whole launch runs: this process is not a test runner for the delegate.
    qunsetenv(ombrix::kTestRunnerVariable);
    qputenv("OMBRIX_DISABLE_SSDP", "1");
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
  }

  ~FirstWindowTest() override {
    finish();
    ombrix::AppDelegate::retroFactory() = {};
  }

  // A fresh delegate and windows, launched without presenting a main window first; `before`
  // sees the settings as they stand at launch.
  void launch(bool retroOnLaunch, bool retroReplacesMain,
              const std::function<void(ombrix::AppSettings&)>& before = {}) {
    delegate = std::make_unique<ombrix::AppDelegate>(
        ombrix::testing::fakeServices(time, core),
        std::make_unique<ombrix::DefaultsStore>(dir.filePath(QStringLiteral("settings.json"))));
    windows = std::make_unique<ombrix::AppWindows>(*delegate);
    if (before) {
      before(delegate->settings());
    }
    delegate->launch();
    // The settings count as they stand when the wait ends, not at launch.
    delegate->settings().setRetroOnLaunch(retroOnLaunch);
    delegate->settings().setRetroReplacesMain(retroReplacesMain);
  }

  void finish() {
    windows.reset();
    if (delegate != nullptr) {
      delegate->model().stopCore();
    }
    delegate.reset();
    QApplication::processEvents();
  }

  int windowsAfter(std::chrono::milliseconds elapsed) {
    time->advance(elapsed);
    QApplication::processEvents();
    return visibleMainWindows();
  }

  QTemporaryDir dir;
  std::shared_ptr<ombrix::FakeTime> time = std::make_shared<ombrix::FakeTime>();
  std::shared_ptr<ombrix::FakeCore> core = std::make_shared<ombrix::FakeCore>();
  std::unique_ptr<ombrix::AppDelegate> delegate;
  std::unique_ptr<ombrix::AppWindows> windows;
};

TEST_F(FirstWindowTest, TheMainWindowOpensAfterTheDelayUnlessRetroModeReplacesIt) {
  struct Case {
    const char* name;
    bool retroOnLaunch;
    bool retroReplacesMain;
    int windowsAfterDelay;
  };
  const Case cases[] = {
      {"defaults", false, false, 1},
      {"retro at launch beside the main window", true, false, 1},
      {"retro replaces the main window", true, true, 0},
      {"replacing without retro at launch", false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launch(c.retroOnLaunch, c.retroReplacesMain);
    ASSERT_EQ(ombrix::AppDelegate::shared(), delegate.get());
    EXPECT_TRUE(QTest::qWaitFor([this] { return delegate->model().hasCore(); }, 10000));
    EXPECT_EQ(windowsAfter(699ms), 0);
    EXPECT_EQ(windowsAfter(1ms), c.windowsAfterDelay);
    if (c.windowsAfterDelay == 1) {
      QWindow* shown = windows->mainWindows().front()->windowHandle();
      ASSERT_NE(shown, nullptr);
      EXPECT_TRUE(QTest::qWaitForWindowExposed(shown));
    }
    // A second wait finds the window visible and opens no other.
    EXPECT_EQ(windowsAfter(10s), c.windowsAfterDelay);
    finish();
  }
}

// The speakers answer within milliseconds of the core's start, so the rooms they report (32 here,
// where the topology cache knew none or 3) come while the launch's window is being shown. Every
// frame draws each room row at its full height, one under the other, and the launch trace counts
// the rows a frame shows, not every row there is.
TEST_F(FirstWindowTest, RoomsThatAnswerAsTheWindowOpensAreDrawnLaidOut) {
  constexpr int kAnswering = 32;
  for (const int cached : {0, 3}) {
    SCOPED_TRACE(cached == 0 ? "no topology cache" : "a cache of 3 rooms");
    const LaunchLines lines;
    launch(false, false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return delegate->model().hasCore(); }, 10000));
    ContentView* window = windows->presentMainWindowAtLaunch();
    ombrix::traceLaunch(*window, delegate->model());
    const RowFrames frames(*window, kAnswering);
    core->emitSnapshot(cached == 0 ? std::vector<ombrix::Household>{}
                                   : std::vector<ombrix::Household>{household(cached, true)});
    core->emitDelta(
        ombrix::StateDelta(ombrix::StateDelta::HouseholdUpdated{household(kAnswering, false)}));
    ASSERT_TRUE(QTest::qWaitFor([&frames] { return frames.rows.has_value(); }, 10000));
    EXPECT_EQ(frames.squeezed, 0);
    const int shown = window->sidebar()->findChild<QScrollArea*>()->viewport()->height();
    int inView = 0;
    int above = 0;
    for (const RowFrames::Row& row : *frames.rows) {
      EXPECT_EQ(row.geometry.height(), row.fullHeight) << "a squeezed row at " << row.geometry.y();
      EXPECT_GE(row.geometry.top(), above) << "a row over the one above it";
      above = row.geometry.bottom() + 1;
      inView += row.geometry.top() < shown ? 1 : 0;
    }
    ASSERT_LT(inView, kAnswering) << "the list is not longer than its column";
    EXPECT_GE(frames.rows->back().geometry.bottom(), shown) << "rows in view are missing";
    // The rows out of view follow, each at its full height below the one above it.
    ASSERT_TRUE(QTest::qWaitFor(
        [window] { return window->sidebar()->findChildren<GroupRow*>().size() == kAnswering; },
        10000));
    QApplication::processEvents();
    above = 0;
    for (const QRect& row : rowsOf(*window)) {
      EXPECT_GE(row.top(), above) << "a row over the one above it";
      above = row.bottom() + 1;
    }
    EXPECT_EQ(frames.squeezed, 0);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return LaunchLines::rowsOf(QStringLiteral("rooms")).has_value(); }));
    if (cached == 0) {
      // Without rooms to show, the answers go into the first frame when they come before it.
      EXPECT_EQ(LaunchLines::rowsOf(QStringLiteral("rooms")), inView);
    } else {
      // The first frame shows the cached rooms; the answers wait until it has been drawn.
      EXPECT_EQ(LaunchLines::rowsOf(QStringLiteral("first main")), cached);
      EXPECT_EQ(LaunchLines::rowsOf(QStringLiteral("rooms")), cached);
    }
    finish();
  }
}

TEST_F(FirstWindowTest, TheRetroWindowIsMadeAtLaunchAndShownWhenItOpensOnLaunch) {
  for (const bool onLaunch : {false, true}) {
    SCOPED_TRACE(onLaunch ? "open on launch" : "not on launch");
    RecordingRetro* made = nullptr;
    int makes = 0;
    ombrix::AppDelegate::retroFactory() = [&](ombrix::AppModel&, ombrix::AppSettings&) {
      ++makes;
      auto retro = std::make_unique<RecordingRetro>();
      made = retro.get();
      return std::unique_ptr<ombrix::RetroWindowControls>(std::move(retro));
    };
    launch(onLaunch, false);
    ASSERT_EQ(makes, 1);
    EXPECT_EQ(ombrix::RetroWindowControls::shared(), made);
    EXPECT_TRUE(made->shows.empty()) << "shown before the wait ended";
    // Shown without closing the main windows, and the main window still opens beside it.
    EXPECT_EQ(windowsAfter(700ms), 1);
    EXPECT_EQ(made->shows, onLaunch ? std::vector<bool>{false} : std::vector<bool>{});
    finish();
    EXPECT_EQ(ombrix::RetroWindowControls::shared(), nullptr);
  }
}

TEST_F(FirstWindowTest, RetroModeLoadsHiddenAtLaunchOnlyWhenItOpensThenOrWasShownAtTheLastQuit) {
  struct Case {
    const char* name;
    bool onLaunch;
    bool usedBefore;  // its place was saved
    bool shownAtQuit;
    int preparesAtLaunch;
    int preparesLater;  // 2 s after the first window
  };
  const Case cases[] = {
      {"never used", false, false, false, 0, 0},
      // The engine's memory is not paid by everyone who once tried Retro Mode.
      {"used before, closed at the last quit", false, true, false, 0, 0},
      {"shown at the last quit", false, true, true, 0, 1},
      {"open on launch", true, false, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingRetro* made = nullptr;
    ombrix::AppDelegate::retroFactory() = [&](ombrix::AppModel&, ombrix::AppSettings&) {
      auto retro = std::make_unique<RecordingRetro>();
      made = retro.get();
      return std::unique_ptr<ombrix::RetroWindowControls>(std::move(retro));
    };
    launch(c.onLaunch, false, [&](ombrix::AppSettings& settings) {
      settings.setRetroOnLaunch(c.onLaunch);
      settings.setRetroOrigin(c.usedBefore ? std::optional<QPointF>(QPointF(40, 60))
                                           : std::nullopt);
      settings.setRetroShownAtQuit(c.shownAtQuit);
    });
    EXPECT_EQ(made->prepares, c.preparesAtLaunch);
    EXPECT_EQ(windowsAfter(700ms), 1);
    EXPECT_EQ(windowsAfter(1999ms), 1);
    EXPECT_EQ(made->prepares, c.preparesAtLaunch) << "loaded before the main window had its time";
    windowsAfter(1ms);
    EXPECT_EQ(made->prepares, c.preparesAtLaunch + c.preparesLater);
    EXPECT_EQ(made->shows.size(), c.onLaunch ? 1U : 0U);
    finish();
  }
}

// What the launch's window shows in its first frame: the room rows that exist then, where they
// lie, and how high the list is.
class FirstFrame : public QObject {
 public:
  explicit FirstFrame(ContentView& window) : m_window(window) {
    QApplication::instance()->installEventFilter(this);
  }
  ~FirstFrame() override { QApplication::instance()->removeEventFilter(this); }
  Q_DISABLE_COPY(FirstFrame)

  std::optional<std::vector<QRect>> rows;
  int listHeight = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (rows || event->type() != QEvent::Paint || widget == nullptr ||
        widget->window() != &m_window || m_window.windowHandle() == nullptr ||
        !m_window.windowHandle()->isExposed()) {
      return false;
    }
    rows = rowsOf(m_window);
    listHeight = m_window.sidebar()->findChild<QScrollArea*>()->widget()->height();
    // What the display shows once the pass is over, before anything queued meanwhile runs.
    QApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority);
    return false;
  }

  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) {
      return QObject::event(event);
    }
    shown = m_window.screen()->grabWindow(m_window.winId()).toImage();
    return true;
  }

 public:
  QImage shown;

 private:
  ContentView& m_window;
};

// With 32 cached rooms the launch's window shows about 19: its first frame lists those, laid out,
// with the list as high as all 32 make it (the scroll bar is as it stays), and the rows below are
// made once that frame is out, complete and in their places, where the keyboard reaches them.
TEST_F(FirstWindowTest, TheFirstFrameListsTheCachedRoomsInViewAndTheRestFollowForTheKeyboard) {
  constexpr int kCached = 32;
  const LaunchLines lines;
  launch(false, false);
  ASSERT_TRUE(QTest::qWaitFor([this] { return delegate->model().hasCore(); }, 10000));
  ContentView* window = windows->presentMainWindowAtLaunch();
  ombrix::traceLaunch(*window, delegate->model());
  const FirstFrame first(*window);
  core->emitSnapshot({household(kCached, true)});
  ASSERT_TRUE(QTest::qWaitFor([&first] { return first.rows.has_value(); }, 10000));
  const int shown = window->sidebar()->findChild<QScrollArea*>()->viewport()->height();
  ASSERT_FALSE(first.rows->empty()) << "the first frame lists no room";
  EXPECT_LT(first.rows->size(), size_t{kCached}) << "every row was made before the first frame";
  EXPECT_GE(first.rows->back().bottom(), shown) << "the rows made do not fill the column";
  int above = 0;
  for (const QRect& row : *first.rows) {
    EXPECT_GE(row.top(), above) << "a row over the one above it";
    above = row.bottom() + 1;
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return LaunchLines::rowsOf(QStringLiteral("first main")).has_value(); }));
  const std::optional<int> firstRows = LaunchLines::rowsOf(QStringLiteral("first main"));
  ASSERT_TRUE(firstRows.has_value());
  EXPECT_GT(*firstRows, 0);
  EXPECT_LE(*firstRows, static_cast<int>(first.rows->size()));

  // Then every row, one under the other at its full height, in a list as high as it was.
  ASSERT_TRUE(
      QTest::qWaitFor([window] { return rowsOf(*window).size() == size_t{kCached}; }, 10000));
  QApplication::processEvents();
  const std::vector<QRect> all = rowsOf(*window);
  above = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i < first.rows->size()) {
      EXPECT_EQ(all[i], first.rows->at(i)) << "a row of the first frame moved";
    }
    EXPECT_GE(all[i].top(), above) << "a row over the one above it";
    if (i > 0) {
      EXPECT_LE(all[i].top() - above, 2) << "a gap above row " << i + 1;
    }
    EXPECT_EQ(all[i].height(), all.front().height());
    above = all[i].bottom() + 1;
  }
  EXPECT_EQ(window->sidebar()->findChild<QScrollArea*>()->widget()->height(), first.listHeight);
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(qobject_cast<GroupRow*>(focused), nullptr);
  // The first frame as the display showed it is the window once the rows below have come, but
  // for the focus ring the activated window draws around the room in focus (the first row).
  ASSERT_FALSE(first.shown.isNull());
  const QImage after = window->screen()->grabWindow(window->winId()).toImage();
  EXPECT_TRUE(first.shown.save(screenshots::path(QStringLiteral("launch-first-frame-32-rooms"))));
  EXPECT_TRUE(after.save(screenshots::path(QStringLiteral("launch-after-first-frame-32-rooms"))));
  ASSERT_EQ(first.shown.size(), after.size());
  const QRect ring(focused->mapTo(window, QPoint(0, 0)), focused->size());
  int differing = 0;
  for (int y = 0; y < after.height(); ++y) {
    for (int x = 0; x < after.width(); ++x) {
      differing += !ring.contains(x, y) && first.shown.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0) << "the window changed after its first frame";

  // The keyboard goes from the room in focus to the end of the list (the browse items), up to the
  // last room and on up, the list following.
  QTest::keyClick(focused, Qt::Key_End);
  for (int i = 0; i < 6 && qobject_cast<GroupRow*>(QApplication::focusWidget()) == nullptr; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  }
  auto* last = qobject_cast<GroupRow*>(QApplication::focusWidget());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->group().displayName, "Room " + std::to_string(kCached));
  EXPECT_FALSE(last->visibleRegion().isEmpty()) << "the list did not scroll to the last room";
  QTest::keyClick(last, Qt::Key_Up);
  auto* before = qobject_cast<GroupRow*>(QApplication::focusWidget());
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->group().displayName, "Room " + std::to_string(kCached - 1));
}

}  // namespace

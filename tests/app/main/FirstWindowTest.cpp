// The launch on a real X server with FakeCore: the first main window is chosen 0.7 s after launch,
// with the settings as they stand then.

#include <QApplication>
#include <QPointF>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <functional>

#include <gtest/gtest.h>

#include "app/main/FakeServices.h"
#include "main/AppWindows.h"
#include "shell/AppDelegate.h"
#include "shell/RetroWindowControls.h"
#include "support/FakeCore.h"
#include "support/FakeTime.h"
#include "views/ContentView.h"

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

}  // namespace

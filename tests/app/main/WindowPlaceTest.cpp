// Where windows open: the main window where the last one was left (size, place, maximised, queue
// inspector) when a screen still shows that place, else at the default; and no window larger than
// its screen's available area (offscreen: one screen of 1066 x 666, what a 1600 x 1000 display at a
// scale of 1.5 leaves).

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/main/FakeServices.h"
#include "main/AppWindows.h"
#include "shell/AppDelegate.h"
#include "support/FakeCore.h"
#include "support/FakeTime.h"
#include "views/ContentView.h"
#include "widgets/WindowPlacement.h"

namespace {

using ombrix::MainWindowState;
namespace placement = ombrix::WindowPlacement;

TEST(WindowPlacement, FitsTheAvailableAreaAndFindsTheScreenThatShowsAFrame) {
  const QRect left(0, 0, 1600, 1000);
  const QRect right(1600, 0, 1280, 1024);
  struct Case {
    const char* what;
    QRect wanted;
    QRect available;
    QSize minimum;
    QRect fitted;
  };
  const Case cases[] = {
      {"fits as it is", {100, 100, 800, 600}, left, {}, {100, 100, 800, 600}},
      {"too large: bounded and moved in", {50, 50, 2000, 1200}, left, {}, {0, 0, 1600, 1000}},
      {"hangs off the right: moved in", {1200, 100, 800, 600}, left, {}, {800, 100, 800, 600}},
      {"off to the left and above", {-300, -50, 800, 600}, left, {}, {0, 0, 800, 600}},
      {"the minimum wins over the area",
       {0, 0, 900, 900},
       {0, 0, 700, 500},
       {760, 540},
       {0, 0, 760, 540}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(placement::fitted(c.wanted, c.available, c.minimum), c.fitted);
  }

  struct Shown {
    const char* what;
    QRect frame;
    std::optional<QRect> screen;
  };
  const Shown shown[] = {
      {"on the left screen", {100, 100, 800, 600}, left},
      {"mostly on the right one", {1500, 100, 800, 600}, right},
      {"off every screen", {5000, 5000, 800, 600}, std::nullopt},
      {"its top edge above every screen", {100, -700, 800, 600}, std::nullopt},
      {"only the right end of its title on the left screen", {-700, 10, 800, 600}, left},
  };
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(placement::screenShowing(s.frame, {left, right}), s.screen);
  }
}

class MainWindowPlace : public ::testing::Test {
 protected:
  MainWindowPlace() {
    qputenv(ombrix::kTestRunnerVariable, QByteArray());
    start();
  }
  ~MainWindowPlace() override {
    windows.reset();
    delegate.reset();
    qunsetenv(ombrix::kTestRunnerVariable);
  }

  // A start of the application: a new delegate over the same settings file.
  void start() {
    windows.reset();
    delegate.reset();
    delegate = std::make_unique<ombrix::AppDelegate>(
        ombrix::testing::fakeServices(time, core),
        std::make_unique<ombrix::DefaultsStore>(dir.filePath(QStringLiteral("settings.json"))));
    windows = std::make_unique<ombrix::AppWindows>(*delegate);
  }

  ContentView* open() {
    ContentView* window = windows->openMainWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return window;
  }

  static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

  QTemporaryDir dir;
  std::shared_ptr<ombrix::FakeTime> time = std::make_shared<ombrix::FakeTime>();
  std::shared_ptr<ombrix::FakeCore> core = std::make_shared<ombrix::FakeCore>();
  std::unique_ptr<ombrix::AppDelegate> delegate;
  std::unique_ptr<ombrix::AppWindows> windows;
};

TEST_F(MainWindowPlace, TheFirstWindowIsNoLargerThanItsScreen) {
  ASSERT_EQ(available().size(), QSize(1066, 666))
      << "run with the screen of the test's CMake entry";
  ContentView* window = open();
  EXPECT_LE(window->frameGeometry().width(), available().width());
  EXPECT_LE(window->frameGeometry().height(), available().height());
  EXPECT_TRUE(available().contains(window->frameGeometry()));
}

TEST_F(MainWindowPlace, SizePlaceAndInspectorAreKeptAcrossStarts) {
  ContentView* window = open();
  window->setGeometry(20, 30, 760, 540);
  QApplication::processEvents();
  delegate->model().setShowQueue(true);
  QApplication::processEvents();
  const QRect left = window->geometry();
  window->close();
  QApplication::processEvents();
  ASSERT_TRUE(delegate->settings().mainWindowState().has_value());

  start();
  EXPECT_FALSE(delegate->model().showQueue());
  window = open();
  EXPECT_EQ(window->geometry(), left);
  EXPECT_TRUE(delegate->model().showQueue());
  EXPECT_FALSE(window->isMaximized());
}

TEST_F(MainWindowPlace, APlaceOffEveryScreenFallsBackToTheDefault) {
  // Written as an earlier run on a larger, now unplugged, monitor would have left it.
  delegate->settings().setMainWindowState(
      MainWindowState{QRect(3000, 2000, 1400, 900), false, false});
  start();
  ContentView* window = open();
  EXPECT_TRUE(available().contains(window->frameGeometry()));
  EXPECT_LE(window->width(), available().width());
  EXPECT_NE(window->geometry().topLeft(), QPoint(3000, 2000));
}

// The About box is as narrow as its two lines; a desktop cut its title to "A…". It leaves room
// for the title in a title bar's larger font and the bar's buttons.
TEST_F(MainWindowPlace, TheAboutBoxIsWideEnoughForItsTitle) {
  open();
  int width = 0;
  int titleWidth = 0;
  QTimer::singleShot(0, windows.get(), [&] {
    QMessageBox* box = windows->aboutBox();
    ASSERT_NE(box, nullptr);
    width = box->width();
    titleWidth = QFontMetrics(box->font()).horizontalAdvance(box->windowTitle());
    box->accept();
  });
  windows->showAbout();
  EXPECT_EQ(windows->aboutBox(), nullptr);
  EXPECT_GE(width, titleWidth * 5 / 4 + 150);
}

}  // namespace

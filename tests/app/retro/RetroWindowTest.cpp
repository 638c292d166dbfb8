// The Retro window in the real web engine, on Xvfb, over the app model with a scripted core: what
// the page is sent after "ready" and after each change, the scale, the closed room of the page,
// a renderer that dies (and a skin that kills it), hiding and showing, and its pictures.
//
// One window serves every test here (the engine is slow to start); the tests run in order.

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <csignal>
#include <memory>

#include <gtest/gtest.h>

#include "model/AppModel.h"
#include "PageScript.h"
#include "model/ModelFixture.h"
#include "retro/RetroWebPage.h"
#include "retro/RetroWindowController.h"
#include "retro/RetroWindowRules.h"
#include "shell/AppDelegate.h"
#include "shell/AppSettings.h"
#include "shell/platform/DefaultsStore.h"
#include "support/FakeCore.h"
#include "views/Screenshots.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using ombrix::testing::waitUntil;

constexpr auto kLimit = 60s;

Group queueGroup(const std::string& id, const std::string& name, uint32_t position) {
  Group g = ombrix::testing::group(id, {id}, 40);
  g.displayName = name;
  g.transport = TransportState::playing;
  g.positionMs = 61'000;
  g.positionSampledAtMs = epochMs(std::chrono::system_clock::now());
  g.source = SourceKind::queue;
  NowPlaying np;
  np.title = "Harbour Lights";
  np.artist = "The Quiet Coast";
  np.durationMs = 245'000;
  np.queuePosition = position;
  g.nowPlaying = np;
  return g;
}

QueuePage queuePage(uint32_t count) {
  const char* titles[] = {"Harbour Lights", "Low Tide", "Salt and Cedar", "Lanterns",
                          "The Long Way Home"};
  QueuePage page;
  for (uint32_t i = 0; i < count; ++i) {
    page.items.push_back({i + 1, titles[i % 5], std::string("The Quiet Coast"), std::nullopt,
                          180'000 + (i % 5) * 17'000, std::nullopt});
  }
  page.total = count;
  return page;
}

struct WindowHarness {
  QTemporaryDir dir;
  std::shared_ptr<FakeCore> core = std::make_shared<FakeCore>();
  DefaultsStore store{dir.filePath(QStringLiteral("settings.json"))};
  AppSettings settings{store};
  std::unique_ptr<AppModel> model;
  std::unique_ptr<RetroWindowController> controller;
  std::vector<QJsonObject> sent;
  int readies = 0;

  WindowHarness() {
    AppModelServices services;
    services.coreFactory = [fake = core](const CoreConfig& c, std::shared_ptr<CoreListener> l) {
      return fake->start(c, std::move(l));
    };
    model = std::make_unique<AppModel>(services);
    model->startCore({});
    (void)waitUntil([&] { return model->hasCore(); }, kLimit);
    controller = std::make_unique<RetroWindowController>(
        *model, settings, RetroSkinStore(dir.filePath(QStringLiteral("Skins"))),
        QStringLiteral(OMBRIX_RETRO_PAGE));
    QObject::connect(controller.get(), &RetroWindowController::messageSent,
                     [this](const QJsonObject& m) { sent.push_back(m); });
    QObject::connect(controller.get(), &RetroWindowController::readyChanged, [this](bool ready) {
      if (ready) {
        ++readies;
      }
    });
  }

  ~WindowHarness() {
    coreQueryPool()->waitForDone(20000);
    QCoreApplication::processEvents();
    controller.reset();
    model->stopCore();
  }

  std::vector<QString> sentTypes(size_t from = 0) const {
    std::vector<QString> types;
    for (size_t i = from; i < sent.size(); ++i) {
      types.push_back(sent[i].value(QStringLiteral("type")).toString());
    }
    return types;
  }
  size_t count(const char* type, size_t from = 0) const {
    size_t n = 0;
    for (const QString& t : sentTypes(from)) {
      n += t == QLatin1StringView(type) ? 1 : 0;
    }
    return n;
  }
  std::optional<QJsonObject> last(const char* type) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
      if (it->value(QStringLiteral("type")).toString() == QLatin1StringView(type)) {
        return *it;
      }
    }
    return std::nullopt;
  }

  QVariant eval(const QString& script) {
    return ombrix::testing::pageValue(*controller->page(), script);
  }
  bool pageSays(const QString& script, const QVariant& expected) {
    return ombrix::testing::pageSays(*controller->page(), script, expected);
  }
  // Runs the pushes the last changes scheduled, waits for the queue loads they started and
  // runs the event loop again so that their results arrive.
  void settle() {
    ombrix::testing::settle(20ms);
    coreQueryPool()->waitForDone(20000);
    ombrix::testing::settle(100ms);
  }
};

WindowHarness* harness = nullptr;

class RetroWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { harness = new WindowHarness(); }
  static void TearDownTestSuite() {
    delete harness;
    harness = nullptr;
  }
  WindowHarness& h = *harness;
};

TEST_F(RetroWindowTest, OnReadyThePageIsSentSkinWindowGroupsStateAndQueue) {
  h.settings.setRetroScale(1);
  h.core->setResult("queue", queuePage(5));
  h.model->applySnapshot({ombrix::testing::household(
      "H1", {queueGroup("RINCON_K", "Kitchen", 2), queueGroup("RINCON_D", "Den", 1)})});
  h.model->setSelectedCoordinatorId(std::string("RINCON_K"));
  // Nothing goes to the page before it says it is ready.
  h.controller->pushSkin();
  h.controller->pushWindowState();
  EXPECT_TRUE(h.sent.empty());

  h.controller->show(false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.controller->window()));
  ASSERT_TRUE(waitUntil([&] { return h.controller->isReady() && h.count("queue") == 1; }, kLimit))
      << "the page never said ready, or no queue followed";
  EXPECT_EQ(h.sentTypes(), (std::vector<QString>{u"skin"_s, u"window"_s, u"groups"_s,
                                                 u"state"_s, u"queue"_s}));
  EXPECT_EQ(h.last("queue")->value(QStringLiteral("current")).toInt(), 2);
  // And the page shows them.
  EXPECT_TRUE(h.pageSays(QStringLiteral("window.ombrix.status.skin"), QStringLiteral("loaded")));
  EXPECT_TRUE(h.pageSays(QStringLiteral("document.querySelectorAll('.rooms-list li').length"), 2));
  EXPECT_TRUE(h.pageSays(
      QStringLiteral("OmbrixRetro.player.store().getState().playlist.trackOrder.length"), 5));
  EXPECT_TRUE(h.pageSays(QStringLiteral("window.ombrix.status.scale"), 1));
  // The page reported the size it shows, and the window took it.
  EXPECT_TRUE(waitUntil(
      [&] {
        return h.controller->window()->size() ==
                   retroWindowSize(h.controller->contentSize(), 1) &&
               h.controller->contentSize().height() > RetroWindowController::kDefaultHeight;
      },
      kLimit));
}

TEST_F(RetroWindowTest, AChangeResendsGroupsAndStateAndTheQueueOnlyWhenItsKeyChanges) {
  h.settle();
  size_t from = h.sent.size();
  // The position sample moves on, twice in one turn of the event loop: one push.
  h.model->updateGroup("RINCON_K", [](Group& g) { g.positionSampledAtMs += 1000; });
  h.model->updateGroup("RINCON_K", [](Group& g) { g.positionSampledAtMs += 1000; });
  h.settle();
  EXPECT_EQ(h.sentTypes(from), (std::vector<QString>{u"groups"_s, u"state"_s}));

  // The next track from the queue: the queue goes again.
  from = h.sent.size();
  h.model->updateGroup("RINCON_K", [](Group& g) { g.nowPlaying->queuePosition = 3; });
  h.settle();
  EXPECT_EQ(h.sentTypes(from), (std::vector<QString>{u"groups"_s, u"state"_s, u"queue"_s}));

  // Another group selected: all three.
  from = h.sent.size();
  h.model->setSelectedCoordinatorId(std::string("RINCON_D"));
  h.settle();
  EXPECT_EQ(h.sentTypes(from), (std::vector<QString>{u"groups"_s, u"state"_s, u"queue"_s}));

  // Its queue changed at the speaker: only the queue.
  from = h.sent.size();
  h.model->setQueueRevision({{"RINCON_D", 1}});
  h.settle();
  EXPECT_EQ(h.sentTypes(from), (std::vector<QString>{u"queue"_s}));

  // Nothing selected: one empty queue, and none again until a group is selected.
  from = h.sent.size();
  h.model->setSelectedCoordinatorId(std::nullopt);
  h.settle();
  h.model->updateGroup("RINCON_K", [](Group& g) { g.groupVolume = 11; });
  h.settle();
  EXPECT_EQ(h.sentTypes(from), (std::vector<QString>{u"groups"_s, u"state"_s, u"queue"_s}));
  EXPECT_TRUE(h.last("queue")->value(QStringLiteral("items")).toArray().isEmpty());
  h.model->setSelectedCoordinatorId(std::string("RINCON_K"));
  h.settle();
}

TEST_F(RetroWindowTest, ALongQueueIsSentAsItsFirstFiveHundred) {
  h.core->setResult("queue", queuePage(1200));
  const size_t from = h.sent.size();
  h.model->setQueueRevision({{"RINCON_K", 5}});
  ASSERT_TRUE(waitUntil([&] { return h.count("queue", from) == 1; }, kLimit));
  EXPECT_EQ(h.last("queue")->value(QStringLiteral("items")).toArray().size(), 500);
  EXPECT_EQ(h.core->callsTo("queue").back().argument<uint32_t>(2), 500u);
  EXPECT_TRUE(h.pageSays(
      QStringLiteral("OmbrixRetro.player.store().getState().playlist.trackOrder.length"), 500));
}

TEST_F(RetroWindowTest, AnOvertakenQueueLoadIsDroppedAndAFailedOneSendsAnEmptyQueue) {
  h.core->setResult("queue", queuePage(3));
  std::shared_ptr<FakeGate> gate = h.core->holdCalls("queue");
  // Whatever happens here, later tests get their queues.
  const std::unique_ptr<FakeCore, void (*)(FakeCore*)> release(h.core.get(),
                                                               [](FakeCore* c) { c->releaseAll(); });
  const size_t from = h.sent.size();
  const size_t calls = h.core->callCount("queue");
  // The pushes run on the event loop: the waits keep it running.
  h.model->setQueueRevision({{"RINCON_K", 6}});
  ASSERT_TRUE(waitUntil([&] { return h.core->callCount("queue") == calls + 1; }, kLimit));
  h.model->setSelectedCoordinatorId(std::string("RINCON_D"));
  ASSERT_TRUE(waitUntil([&] { return h.core->callCount("queue") == calls + 2; }, kLimit));
  gate->open();
  h.settle();
  EXPECT_EQ(h.count("queue", from), 1u) << "the load for the group left behind was sent";

  h.core->pushError("queue", WexoError::Timeout{});
  const size_t before = h.sent.size();
  h.model->setSelectedCoordinatorId(std::string("RINCON_K"));
  ASSERT_TRUE(waitUntil([&] { return h.count("queue", before) == 1; }, kLimit));
  const QJsonObject queue = *h.last("queue");
  EXPECT_TRUE(queue.value(QStringLiteral("items")).toArray().isEmpty());
  EXPECT_EQ(queue.value(QStringLiteral("current")).toInt(), 3);
}

TEST_F(RetroWindowTest, ScaleThreeZoomsThePageAndSizesTheWindow) {
  h.controller->handle(QJsonObject{{u"cmd"_s, u"setScale"_s}, {u"value"_s, 3}});
  EXPECT_EQ(h.settings.retroScale(), 3);
  EXPECT_EQ(h.controller->page()->zoomFactor(), 3.0);
  EXPECT_EQ(h.controller->window()->size(), retroWindowSize(h.controller->contentSize(), 3));
  EXPECT_EQ(h.last("window")->value(QStringLiteral("scale")).toInt(), 3);
  EXPECT_TRUE(h.pageSays(QStringLiteral("window.ombrix.status.scale"), 3));
  // Growing keeps the top-left corner where it was.
  const QPoint corner = h.controller->window()->pos();
  h.controller->handle(QJsonObject{{u"cmd"_s, u"setScale"_s}, {u"value"_s, 1}});
  EXPECT_EQ(h.controller->window()->pos(), corner);
  EXPECT_EQ(h.controller->page()->zoomFactor(), 1.0);
}

TEST_F(RetroWindowTest, ThePageCannotLeaveItsOwnScheme) {
  const QUrl page = h.controller->page()->url();
  const int readies = h.readies;
  h.eval(u"location.href = 'http://127.0.0.1:9/elsewhere'; true"_s);
  h.eval(u"window.open('http://127.0.0.1:9/popup') === null"_s);
  ombrix::testing::settle(500ms);
  EXPECT_EQ(h.controller->page()->url(), page);
  EXPECT_EQ(h.readies, readies) << "the page was left and loaded again";
  EXPECT_TRUE(h.controller->isReady());
}

// Ends the page's renderer as a crash would.
void killRenderer(WindowHarness& h) {
  const qint64 pid = h.controller->page()->renderProcessPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
}

TEST_F(RetroWindowTest, ARendererThatDiesIsReloadedAndThePageIsSentEverythingAgain) {
  h.settle();
  const int readies = h.readies;
  killRenderer(h);
  ASSERT_TRUE(waitUntil([&] { return !h.controller->isReady(); }, kLimit));
  const size_t from = h.sent.size();
  ASSERT_TRUE(waitUntil([&] { return h.readies == readies + 1 && h.count("queue", from) == 1; },
                        kLimit))
      << "the page never came back";
  EXPECT_EQ(h.sentTypes(from),
            (std::vector<QString>{u"skin"_s, u"window"_s, u"groups"_s, u"state"_s, u"queue"_s}));
  EXPECT_TRUE(h.pageSays(u"window.ombrix.status.skin"_s, u"loaded"_s));
}

TEST_F(RetroWindowTest, ASkinTheRendererDiesWithTwiceGivesWayToTheBuiltInOne) {
  QFile dusk(QStringLiteral(OMBRIX_DUSK_SKIN));
  ASSERT_TRUE(dusk.open(QIODevice::ReadOnly));
  h.controller->handle(QJsonObject{{u"cmd"_s, u"addSkin"_s},
                                   {u"name"_s, u"Dusk.wsz"_s},
                                   {u"data"_s, QString::fromLatin1(dusk.readAll().toBase64())}});
  ASSERT_EQ(h.settings.retroSkin(), u"Dusk.wsz"_s);
  ASSERT_EQ(h.last("skin")->value(u"name"_s).toString(), u"Dusk"_s);
  ASSERT_TRUE(h.pageSays(u"window.ombrix.status.skinName + window.ombrix.status.skin"_s,
                         u"Duskloaded"_s));
  for (int crash = 1; crash <= 2; ++crash) {
    const int readies = h.readies;
    killRenderer(h);
    ASSERT_TRUE(waitUntil([&] { return h.readies == readies + 1; }, kLimit)) << crash;
  }
  EXPECT_EQ(h.last("skin")->value(u"name"_s).toString(), u"Ombrix Classic"_s);
  EXPECT_TRUE(h.pageSays(u"window.ombrix.status.skinName + window.ombrix.status.skin"_s,
                         u"Ombrix Classicloaded"_s));
  EXPECT_TRUE(h.controller->refusedSkins().contains(u"Dusk.wsz"_s));
  // The user's choice is kept for the next run.
  EXPECT_EQ(h.settings.retroSkin(), u"Dusk.wsz"_s);
}

TEST_F(RetroWindowTest, CloseHidesTheRunningPageAndBringsBackTheMainWindowItClosed) {
  QWidget main;
  main.setProperty(kWindowIdentifierProperty, u"main-1"_s);
  main.resize(400, 300);
  main.show();
  int opened = 0;
  AppDelegate::openMainWindow() = [&] {
    ++opened;
    main.show();
  };
  h.controller->show(true);
  EXPECT_FALSE(main.isVisible());
  EXPECT_TRUE(h.controller->hidMain());

  const int readies = h.readies;
  const QPoint corner = h.controller->window()->pos();
  // The window manager's close (Alt+F4) takes the same road as the page's close.
  h.controller->window()->close();
  EXPECT_FALSE(h.controller->isVisible());
  EXPECT_EQ(h.settings.retroOrigin(), std::optional<QPointF>(QPointF(corner)));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(main.isVisible());
  EXPECT_FALSE(h.controller->hidMain());
  // Closing a hidden window does nothing.
  h.controller->close();
  EXPECT_EQ(opened, 1);

  // Shown again where it was, with the same page: no reload, still ready.
  h.controller->show(false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.controller->window()));
  EXPECT_EQ(h.controller->window()->pos(), corner);
  EXPECT_TRUE(main.isVisible());
  ombrix::testing::settle(300ms);
  EXPECT_EQ(h.readies, readies);
  EXPECT_TRUE(h.controller->isReady());
  AppDelegate::openMainWindow() = {};
}

TEST_F(RetroWindowTest, APreparedWindowLoadsHiddenAndCatchesUpWhenFirstShown) {
  h.core->setResult("queue", queuePage(5));
  h.model->applySnapshot({ombrix::testing::household(
      "H1", {queueGroup("RINCON_K", "Kitchen", 2), queueGroup("RINCON_D", "Den", 1)})});
  h.model->setSelectedCoordinatorId(std::string("RINCON_K"));
  h.settle();
  RetroWindowController prepared(*h.model, h.settings,
                                 RetroSkinStore(h.dir.filePath(QStringLiteral("Skins"))),
                                 QStringLiteral(OMBRIX_RETRO_PAGE));
  std::vector<QString> sent;
  QObject::connect(&prepared, &RetroWindowController::messageSent,
                   [&](const QJsonObject& m) { sent.push_back(m.value(u"type"_s).toString()); });
  int readies = 0;
  QObject::connect(&prepared, &RetroWindowController::readyChanged, [&](bool ready) {
    readies += ready ? 1 : 0;
  });

  prepared.prepare();
  ASSERT_NE(prepared.window(), nullptr);
  // The page loads, says ready and gets everything while the window stays hidden.
  ASSERT_TRUE(waitUntil([&] { return prepared.isReady() && sent.size() >= 5; }, kLimit));
  EXPECT_EQ(sent, (std::vector<QString>{u"skin"_s, u"window"_s, u"groups"_s, u"state"_s,
                                        u"queue"_s}));
  EXPECT_FALSE(prepared.isVisible());
  EXPECT_TRUE(ombrix::testing::pageSays(*prepared.page(), u"window.ombrix.status.skin"_s,
                                        u"loaded"_s));
  // Hidden, it is told nothing of what changes.
  h.model->updateGroup("RINCON_K", [](Group& g) { g.groupVolume = 23; });
  h.settle();
  EXPECT_EQ(sent.size(), 5U);
  // A mark a new load of the page would not have.
  ASSERT_TRUE(ombrix::testing::pageSays(*prepared.page(), u"window.loadMark = 7"_s, 7));

  // The first show brings the same page up to date: no load, no second ready.
  prepared.show(false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(prepared.window()));
  EXPECT_TRUE(ombrix::testing::pageSays(
      *prepared.page(), u"OmbrixRetro.player.store().getState().media.volume"_s, 23));
  EXPECT_EQ(std::vector<QString>(sent.begin() + 5, sent.end()),
            (std::vector<QString>{u"groups"_s, u"state"_s}));
  prepared.prepare();
  ombrix::testing::settle(300ms);
  EXPECT_TRUE(ombrix::testing::pageSays(*prepared.page(), u"window.loadMark"_s, 7))
      << "the page was loaded again";
  EXPECT_EQ(readies, 1);
  prepared.close();
}

TEST_F(RetroWindowTest, ThePagesMenuCommandsOpenTheAppsMenusAndClearTheQueue) {
  h.controller->handle(QJsonObject{{u"cmd"_s, u"contextMenu"_s},
                                   {u"equalizer"_s, false},
                                   {u"playlist"_s, true},
                                   {u"rooms"_s, true}});
  ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }, kLimit));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), u"Retro Mode"_s);
  menu->close();

  h.settings.setConfirmClearQueue(false);
  const size_t clears = h.core->callCount("queueClear");
  h.controller->handle(QJsonObject{{u"cmd"_s, u"queueClear"_s}});
  ASSERT_TRUE(waitUntil([&] { return h.core->callCount("queueClear") == clears + 1; }, kLimit));
  EXPECT_EQ(h.core->callsTo("queueClear").back().argument<std::string>(0), "RINCON_K");
}

// Waits until the page has drawn its skin at the window's size (a teal title bar from one end
// to the other), then saves the window's picture.
bool pictureOnceDrawn(WindowHarness& h, const QString& name, int scale) {
  QImage image;
  const auto teal = [&](int x) {
    const QColor c = image.pixelColor(x, 4 * scale);
    return c.alpha() == 255 && c.green() > c.red() + 20;
  };
  const bool drawn = waitUntil(
      [&] {
        image = h.controller->window()->grab().toImage();
        return !image.isNull() && image.width() > 100 * scale && teal(60 * scale) &&
               teal(image.width() - 40 * scale);
      },
      kLimit);
  return drawn && image.save(screenshots::path(name));
}

TEST_F(RetroWindowTest, PicturesAtScaleOneAndTwo) {
  h.core->setResult("queue", queuePage(5));
  h.model->updateGroup("RINCON_K", [](Group& g) { g.nowPlaying->queuePosition = 2; });
  h.model->setQueueRevision({{"RINCON_K", 9}});
  h.settle();
  ASSERT_TRUE(h.pageSays(
      u"OmbrixRetro.player.store().getState().playlist.trackOrder.length"_s, 5));
  h.controller->handle(QJsonObject{{u"cmd"_s, u"setScale"_s}, {u"value"_s, 1}});
  ASSERT_TRUE(h.pageSays(u"window.ombrix.status.skin"_s, u"loaded"_s));
  EXPECT_TRUE(pictureOnceDrawn(h, u"retro-window-1x"_s, 1));
  // What the X server shows where the window is: the frames reach the screen, not only grab().
  {
    QWidget* w = h.controller->window();
    QImage screen;
    const bool shown = waitUntil(
        [&] {
          screen = QGuiApplication::primaryScreen()
                       ->grabWindow(0, w->x(), w->y(), w->width(), w->height())
                       .toImage();
          if (screen.isNull() || screen.width() <= 100) {
            return false;
          }
          const QColor c = screen.pixelColor(60, 4);
          return c.green() > c.red() + 20;
        },
        kLimit);
    EXPECT_TRUE(shown && screen.save(screenshots::path(u"retro-window-1x-screen"_s)));
  }
  h.controller->handle(QJsonObject{{u"cmd"_s, u"setScale"_s}, {u"value"_s, 2}});
  ASSERT_TRUE(h.pageSays(u"window.devicePixelRatio"_s, 2));
  EXPECT_EQ(h.controller->window()->size(), retroWindowSize(h.controller->contentSize(), 2));
  EXPECT_TRUE(pictureOnceDrawn(h, u"retro-window-2x"_s, 2));
}

}  // namespace
}  // namespace ombrix

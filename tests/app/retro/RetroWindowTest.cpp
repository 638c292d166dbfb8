// The Retro window in the real web engine, on Xvfb, over the app model with a scripted core: what
// the page is sent after "ready" and after each change, the scale, the closed room of the page,
// a renderer that dies (and a skin that kills it), where a refused skin is told, hiding and
// showing, and its pictures.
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

#include "PageScript.h"
#include "SkinArchives.h"
#include "model/AppModel.h"
#include "model/ModelFixture.h"
#include "retro/RetroWebPage.h"
#include "retro/RetroWindowController.h"
#include "retro/RetroWindowRules.h"
#include "shell/AppDelegate.h"
#include "shell/AppSettings.h"
#include "shell/platform/DefaultsStore.h"
#include "support/FakeCore.h"
#include "views/ContentView.h"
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
  EXPECT_EQ(h.sentTypes(),
            (std::vector<QString>{u"skin"_s, u"window"_s, u"groups"_s, u"state"_s, u"queue"_s}));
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
        return h.controller->window()->size() == retroWindowSize(h.controller->contentSize(), 1) &&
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

// The core answers a page of at most a hundred entries: the page's five hundred come in pages.
// A total claimed beyond what arrives sizes nothing and asks for nothing more.
TEST_F(RetroWindowTest, TheQueueIsReadInPagesUpToFiveHundredWhateverTotalIsClaimed) {
  const auto page = [](uint32_t from, uint32_t count, uint32_t total) {
    QueuePage p;
    for (uint32_t i = 0; i < count; ++i) {
      p.items.push_back({from + i + 1, "Track " + std::to_string(from + i + 1), std::nullopt,
                         std::nullopt, 180'000, std::nullopt});
    }
    p.start = from;
    p.total = total;
    return p;
  };
  h.core->setResult("queue", QueuePage{{}, 0, 4'294'967'295U, 0});
  for (uint32_t k = 0; k < 6; ++k) {
    h.core->pushResult("queue", page(k * 100, 100, 1200));
  }
  size_t calls = h.core->callCount("queue");
  size_t from = h.sent.size();
  h.model->setQueueRevision({{"RINCON_K", 20}});
  ASSERT_TRUE(waitUntil([&] { return h.count("queue", from) == 1; }, kLimit));
  const QJsonArray items = h.last("queue")->value(QStringLiteral("items")).toArray();
  ASSERT_EQ(items.size(), 500);
  for (int i = 0; i < items.size(); ++i) {
    ASSERT_EQ(items[i].toObject().value(QStringLiteral("position")).toInt(), i + 1);
  }
  std::vector<FakeCall> asked = h.core->callsTo("queue");
  ASSERT_EQ(asked.size(), calls + 5);
  for (uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(asked[calls + k].argument<uint32_t>(1), k * 100);
    EXPECT_EQ(asked[calls + k].argument<uint32_t>(2), 500 - k * 100);
  }
  EXPECT_TRUE(h.pageSays(
      QStringLiteral("OmbrixRetro.player.store().getState().playlist.trackOrder.length"), 500));

  // A speaker that claims four billion entries and sends three.
  h.core->clearScript("queue");
  h.core->setResult("queue", QueuePage{{}, 0, 4'294'967'295U, 0});
  h.core->pushResult("queue", page(0, 3, 4'294'967'295U));
  calls = h.core->callCount("queue");
  from = h.sent.size();
  h.model->setQueueRevision({{"RINCON_K", 21}});
  ASSERT_TRUE(waitUntil([&] { return h.count("queue", from) == 1; }, kLimit));
  EXPECT_EQ(h.last("queue")->value(QStringLiteral("items")).toArray().size(), 3);
  EXPECT_EQ(h.core->callCount("queue"), calls + 2) << "reading stops at the first empty page";
  h.core->setResult("queue", queuePage(5));
}

TEST_F(RetroWindowTest, AnOvertakenQueueLoadIsDroppedAndAFailedOneSendsAnEmptyQueue) {
  h.core->setResult("queue", queuePage(3));
  std::shared_ptr<FakeGate> gate = h.core->holdCalls("queue");
  // Whatever happens here, later tests get their queues.
  const std::unique_ptr<FakeCore, void (*)(FakeCore*)> release(
      h.core.get(), [](FakeCore* c) { c->releaseAll(); });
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

// The page asks for far more than it can show: the window stays within what the largest scale
// makes of the largest content.
TEST_F(RetroWindowTest, AResizeIsBoundedAtEveryScale) {
  const QSizeF before = h.controller->contentSize();
  h.controller->handle(
      QJsonObject{{u"cmd"_s, u"resize"_s}, {u"width"_s, 8000}, {u"height"_s, 1e300}});
  EXPECT_EQ(h.controller->contentSize(), QSizeF(kRetroMaxContentSide, kRetroMaxContentSide));
  EXPECT_EQ(h.controller->window()->size(), QSize(1024, 1024));
  h.controller->handle(QJsonObject{{u"cmd"_s, u"setScale"_s}, {u"value"_s, 3}});
  EXPECT_EQ(h.controller->window()->size(), QSize(3072, 3072));
  h.controller->handle(QJsonObject{{u"cmd"_s, u"setScale"_s}, {u"value"_s, 1}});
  h.controller->handle(QJsonObject{
      {u"cmd"_s, u"resize"_s}, {u"width"_s, before.width()}, {u"height"_s, before.height()}});
  EXPECT_EQ(h.controller->window()->size(), retroWindowSize(before, 1));
}

// A press on a title bar moves the window while the button is held; a drag asked for after the
// release would leave the window stuck to the pointer.
TEST_F(RetroWindowTest, AWindowDragStartsOnlyWhileTheButtonIsDown) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.controller->window()));
  int started = 0;
  const QMetaObject::Connection counting = QObject::connect(
      h.controller.get(), &RetroWindowController::windowDragStarted, [&] { ++started; });
  const QVariantList centre =
      h.eval(
           u"(() => { const r = document.querySelector('#main-window .draggable')"
           ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()"_s)
          .toList();
  ASSERT_EQ(centre.size(), 2);
  QWidget* target = h.controller->webView()->focusProxy();
  ASSERT_NE(target, nullptr);
  const QPoint at(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()));
  const auto drag = QJsonObject{{u"cmd"_s, u"windowDrag"_s}};

  h.controller->handle(drag);
  EXPECT_EQ(started, 0) << "no press yet";
  QTest::mousePress(target, Qt::LeftButton, {}, at);
  EXPECT_TRUE(waitUntil([&] { return started == 1; }, kLimit)) << "the page's drag was refused";
  h.controller->handle(drag);
  EXPECT_EQ(started, 1) << "one press, one move";
  QTest::mouseRelease(target, Qt::LeftButton, {}, at, 20);
  ombrix::testing::settle(200ms);
  h.controller->handle(drag);
  EXPECT_EQ(started, 1) << "a drag after the release was started";
  QObject::disconnect(counting);
}

TEST_F(RetroWindowTest, ThePageCannotLeaveItsOwnDocument) {
  const QUrl page = h.controller->page()->url();
  const int readies = h.readies;
  for (const QString& target : {u"http://127.0.0.1:9/elsewhere"_s, u"ombrix://app/retro.css"_s,
                                u"ombrix://app/index.html?x"_s, u"data:text/html,x"_s}) {
    h.eval(u"location.href = '%1'; true"_s.arg(target));
    ombrix::testing::settle(300ms);
    EXPECT_EQ(h.controller->page()->url(), page) << target.toStdString();
  }
  h.eval(u"window.open('http://127.0.0.1:9/popup') === null"_s);
  ombrix::testing::settle(500ms);
  EXPECT_EQ(h.controller->page()->url(), page);
  EXPECT_EQ(h.readies, readies) << "the page was left and loaded again";
  EXPECT_TRUE(h.controller->isReady());

  // The engine shows a blank document without asking: the page comes back in its place.
  const size_t from = h.sent.size();
  h.eval(u"location.href = 'about:blank'; true"_s);
  EXPECT_TRUE(waitUntil(
      [&] {
        return h.controller->page()->url() == page && h.readies == readies + 1 &&
               h.count("queue", from) == 1;
      },
      kLimit))
      << h.controller->page()->url().toString().toStdString();
  EXPECT_TRUE(h.pageSays(u"window.ombrix.status.skin"_s, u"loaded"_s));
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
  ASSERT_TRUE(
      waitUntil([&] { return h.readies == readies + 1 && h.count("queue", from) == 1; }, kLimit))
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
  // Checked and installed off the GUI thread, then worn.
  ASSERT_TRUE(
      waitUntil([&] { return h.last("skin")->value(u"name"_s).toString() == u"Dusk"_s; }, kLimit));
  ASSERT_EQ(h.settings.retroSkin(), u"Dusk.wsz"_s);
  ASSERT_TRUE(
      h.pageSays(u"window.ombrix.status.skinName + window.ombrix.status.skin"_s, u"Duskloaded"_s));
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

// A bomb dropped on the page is refused, told why, and nothing is installed; one put in the skins
// folder by hand is refused when it is to be worn, and the built-in skin stands in for it. The
// refusal is told where the user is: in the Retro window while it is shown (here it replaces the
// main window, which the user cannot see), in the main window's toast while it is not.
TEST_F(RetroWindowTest, ASkinRefusedByTheCheckIsToldWhereTheUserIsAndNeverReachesThePage) {
  const QString chosen = h.settings.retroSkin();
  const QByteArray bomb = ombrix::testing::zipBomb(100'000);
  const size_t skins = h.count("skin");
  std::optional<screenshots::Look> look(std::in_place);
  auto main = std::make_unique<ContentView>(*h.model, h.settings);
  main->setProperty(kWindowIdentifierProperty, u"main-1"_s);
  main->resize(900, 560);
  main->show();
  AppDelegate::openMainWindow() = [&] { main->show(); };
  h.settings.setRetroReplacesMain(true);
  h.controller->show(false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.controller->window()));
  ASSERT_FALSE(main->isVisible());
  h.model->setToast(std::nullopt);

  const auto toldInRetro = [&](const QString& name) {
    return waitUntil(
        [&] {
          return h.controller->notice() != nullptr && h.controller->notice()->isVisible() &&
                 h.controller->notice()->message().contains(name);
        },
        kLimit);
  };
  h.controller->handle(QJsonObject{{u"cmd"_s, u"addSkin"_s},
                                   {u"name"_s, u"Bomb.wsz"_s},
                                   {u"data"_s, QString::fromLatin1(bomb.toBase64())}});
  ASSERT_TRUE(toldInRetro(u"Bomb.wsz"_s));
  EXPECT_EQ(h.controller->notice()->message(),
            u"\u201CBomb.wsz\u201D unpacks to more than a skin needs (over 16 MB)."_s);
  EXPECT_FALSE(h.model->toast()) << "told in the main window the user does not see";
  EXPECT_EQ(h.controller->notice()->window(), h.controller->window());
  ombrix::testing::settle(300ms);
  EXPECT_TRUE(screenshots::save(*h.controller->window(), u"retro-refused-skin"_s));
  EXPECT_EQ(h.settings.retroSkin(), chosen);
  EXPECT_EQ(h.count("skin"), skins);
  EXPECT_FALSE(h.controller->skins().skin(u"Bomb.wsz"_s));

  const auto store = [&](const QString& name) {
    QFile stored(h.controller->skins().directory() + u'/' + name);
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write(bomb);
  };
  store(u"Stored Bomb.wsz"_s);
  h.settings.setRetroSkin(u"Stored Bomb.wsz"_s);
  h.controller->pushSkin();
  ASSERT_TRUE(waitUntil([&] { return h.count("skin") == skins + 1; }, kLimit));
  EXPECT_EQ(h.last("skin")->value(u"url"_s).toString(), u"ombrix://skins/ombrix-classic.wsz"_s);
  ASSERT_TRUE(toldInRetro(u"Stored Bomb.wsz"_s));
  EXPECT_EQ(h.controller->notice()->message(),
            u"\u201CStored Bomb.wsz\u201D unpacks to more than a skin needs (over 16 MB)."_s);
  EXPECT_FALSE(h.model->toast());
  EXPECT_TRUE(h.controller->refusedSkins().contains(u"Stored Bomb.wsz"_s));
  EXPECT_TRUE(h.pageSays(u"window.ombrix.status.skinName + window.ombrix.status.skin"_s,
                         u"Ombrix Classicloaded"_s));
  // A click puts it out of the player's way.
  QTest::mouseClick(h.controller->notice(), Qt::LeftButton);
  EXPECT_FALSE(h.controller->notice()->isVisible());

  // Closed, the main window is back and the page hidden: the main window shows the toast.
  h.controller->close();
  ASSERT_TRUE(main->isVisible());
  h.settings.setRetroReplacesMain(false);
  store(u"Hidden Bomb.wsz"_s);
  h.settings.setRetroSkin(u"Hidden Bomb.wsz"_s);
  h.controller->pushSkin();
  ASSERT_TRUE(waitUntil(
      [&] {
        return h.model->toast().has_value() &&
               h.model->toast()->message.contains(u"Hidden Bomb.wsz"_s);
      },
      kLimit));
  EXPECT_EQ(h.model->toast()->message,
            u"\u201CHidden Bomb.wsz\u201D unpacks to more than a skin needs (over 16 MB)."_s);
  ombrix::testing::settle(300ms);
  EXPECT_TRUE(screenshots::save(*main, u"retro-refused-skin-toast"_s));
  AppDelegate::openMainWindow() = {};
  main.reset();
  look.reset();
  h.settings.setRetroSkin(chosen);
  h.controller->show(false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.controller->window()));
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
  QObject::connect(&prepared, &RetroWindowController::readyChanged,
                   [&](bool ready) { readies += ready ? 1 : 0; });

  prepared.prepare();
  ASSERT_NE(prepared.window(), nullptr);
  // The page loads, says ready and gets everything while the window stays hidden.
  ASSERT_TRUE(waitUntil([&] { return prepared.isReady() && sent.size() >= 5; }, kLimit));
  // A user's skin is checked off the GUI thread first: it may come after the others.
  std::vector<QString> others = sent;
  std::erase(others, u"skin"_s);
  EXPECT_EQ(others, (std::vector<QString>{u"window"_s, u"groups"_s, u"state"_s, u"queue"_s}));
  EXPECT_EQ(sent.size(), 5U);
  EXPECT_FALSE(prepared.isVisible());
  EXPECT_TRUE(
      ombrix::testing::pageSays(*prepared.page(), u"window.ombrix.status.skin"_s, u"loaded"_s));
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

// With Retro Mode opening at launch in place of the main window, the page is loaded ahead,
// hidden, and its stored skin refused before the window shows: the main window's toast says so,
// and then that window is replaced. The Retro window says it again when it shows.
TEST_F(RetroWindowTest, ASkinRefusedAtLaunchIsToldInTheRetroWindowWhenItShows) {
  const QString chosen = h.settings.retroSkin();
  QFile stored(h.dir.filePath(u"Skins/Launch.wsz"_s));
  ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
  stored.write(ombrix::testing::hugeBitmapSkin({"main.bmp"}));
  stored.close();
  h.settings.setRetroSkin(u"Launch.wsz"_s);
  h.settings.setRetroReplacesMain(true);
  QWidget main;
  main.setProperty(kWindowIdentifierProperty, u"main-1"_s);
  main.resize(400, 300);
  main.show();
  AppDelegate::openMainWindow() = [&] { main.show(); };
  h.model->setToast(std::nullopt);
  RetroWindowController launched(*h.model, h.settings,
                                 RetroSkinStore(h.dir.filePath(QStringLiteral("Skins"))),
                                 QStringLiteral(OMBRIX_RETRO_PAGE));

  launched.prepare();
  ASSERT_TRUE(waitUntil([&] { return launched.refusedSkins().contains(u"Launch.wsz"_s); }, kLimit));
  const QString told =
      u"\u201CLaunch.wsz\u201D has pictures too large for a skin: \u201CMAIN.bmp\u201D is over "
      u"1024 pixels a side, or takes them over 4 megapixels in all."_s;
  ASSERT_TRUE(h.model->toast());
  EXPECT_EQ(h.model->toast()->message, told);

  launched.show(false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(launched.window()));
  EXPECT_FALSE(main.isVisible());
  ASSERT_NE(launched.notice(), nullptr);
  EXPECT_TRUE(launched.notice()->isVisible());
  EXPECT_EQ(launched.notice()->message(), told);
  EXPECT_EQ(launched.notice()->window(), launched.window());
  EXPECT_TRUE(ombrix::testing::pageSays(
      *launched.page(), u"window.ombrix.status.skinName + window.ombrix.status.skin"_s,
      u"Ombrix Classicloaded"_s));
  ombrix::testing::settle(300ms);
  EXPECT_TRUE(screenshots::save(*launched.window(), u"retro-refused-at-launch"_s));

  launched.close();
  EXPECT_TRUE(main.isVisible());
  AppDelegate::openMainWindow() = {};
  h.settings.setRetroReplacesMain(false);
  h.settings.setRetroSkin(chosen);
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
// to the other), then saves the window's picture. The title bar is teal only while the player
// window is the page's focused one, as after a click in it; a popup or another window that took
// the keyboard focus since (the menus above) leaves it drawn inactive until the next click.
bool pictureOnceDrawn(WindowHarness& h, const QString& name, int scale) {
  if (!h.pageSays(u"OmbrixRetro.player.store().dispatch("
                  u"{type: 'SET_FOCUSED_WINDOW', window: 'main'}) !== undefined"_s,
                  true)) {
    return false;
  }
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
  if (!drawn && !image.isNull()) {
    image.save(screenshots::path(name + u"-not-drawn"_s));
  }
  return drawn && image.save(screenshots::path(name));
}

TEST_F(RetroWindowTest, PicturesAtScaleOneAndTwo) {
  h.core->setResult("queue", queuePage(5));
  h.model->updateGroup("RINCON_K", [](Group& g) { g.nowPlaying->queuePosition = 2; });
  h.model->setQueueRevision({{"RINCON_K", 9}});
  h.settle();
  ASSERT_TRUE(h.pageSays(u"OmbrixRetro.player.store().getState().playlist.trackOrder.length"_s, 5));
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

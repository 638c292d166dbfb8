// The Retro page in the real web engine, over the built page folder and the generated built-in
// skin: it says "ready", loads the skin, shows what "state" says, turns a click into a command,
// does not echo the volume it is told, hands a dropped skin to the app, and wears only what the
// app's check read of a skin file.
//
// One page serves every test here (the engine is slow to start); the tests run in order.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

#include <gtest/gtest.h>

#include "PageScript.h"
#include "SkinArchives.h"
#include "retro/RetroCommand.h"
#include "retro/RetroMessages.h"
#include "retro/RetroSkinStore.h"
#include "retro/RetroWebPage.h"
#include "views/Screenshots.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

constexpr int kTimeoutMs = 60'000;

struct PageHarness {
  QTemporaryDir skins;
  QWebEngineProfile* profile = nullptr;
  std::unique_ptr<QWebEngineView> view;
  RetroWebPage* page = nullptr;
  std::vector<QJsonObject> posted;
  std::vector<QString> errors;

  PageHarness() {
    const QString folder = QStringLiteral(OMBRIX_RETRO_PAGE);
    profile = RetroWebPage::makeProfile(
        RetroResolver(folder, retroSkinReader(folder, skins.path())), nullptr);
    view = std::make_unique<QWebEngineView>();
    page = new RetroWebPage(profile, view.get());
    view->setPage(page);
    QObject::connect(page, &RetroWebPage::posted,
                     [this](const QJsonValue& body) { posted.push_back(body.toObject()); });
    QObject::connect(page, &RetroWebPage::scriptMessage, [this](int level, const QString& text) {
      if (level == QWebEnginePage::ErrorMessageLevel) {
        errors.push_back(text);
      }
    });
    view->resize(275, 400);
    view->show();
    view->load(QUrl(QString::fromLatin1(RetroWebPage::kPageUrl)));
  }

  ~PageHarness() {
    view.reset();  // the page goes before its profile
    delete profile;
  }

  // The index of the first command `word` posted at or after `from`, waiting for it.
  std::optional<size_t> waitForCommand(const char* word, size_t from = 0) {
    std::optional<size_t> found;
    (void)QTest::qWaitFor(
        [&] {
          for (size_t i = from; i < posted.size(); ++i) {
            if (posted[i].value(QStringLiteral("cmd")).toString() == QLatin1StringView(word)) {
              found = i;
              return true;
            }
          }
          return false;
        },
        kTimeoutMs);
    return found;
  }

  QVariant eval(const QString& script) { return ombrix::testing::pageValue(*page, script); }

  // Waits until `script` evaluates to `expected`; the last value otherwise.
  QVariant waitForValue(const QString& script, const QVariant& expected) {
    QVariant last;
    (void)QTest::qWaitFor(
        [&] {
          last = eval(script);
          return last == expected;
        },
        kTimeoutMs);
    return last;
  }

  void click(const char* selector) {
    const QVariantList centre =
        eval(QStringLiteral("(() => { const r = document.querySelector('%1')"
                            ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + "
                            "r.height / 2]; })()")
                 .arg(QString::fromLatin1(selector)))
            .toList();
    ASSERT_EQ(centre.size(), 2) << selector;
    QWidget* target = view->focusProxy();
    ASSERT_NE(target, nullptr);
    const QPoint at(qRound(centre[0].toDouble()), qRound(centre[1].toDouble()));
    QTest::mousePress(target, Qt::LeftButton, {}, at);
    QTest::mouseRelease(target, Qt::LeftButton, {}, at, 20);
  }
};

PageHarness* harness = nullptr;

class RetroPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { harness = new PageHarness(); }
  static void TearDownTestSuite() {
    delete harness;
    harness = nullptr;
  }
  PageHarness& h = *harness;
};

Group playingGroup(uint64_t positionMs, TransportState transport, uint8_t volume) {
  Group g;
  g.coordinatorId = "RINCON_K";
  g.displayName = "Kitchen";
  g.transport = transport;
  g.groupVolume = volume;
  g.positionMs = positionMs;
  g.positionSampledAtMs = epochMs(std::chrono::system_clock::now());
  g.source = SourceKind::queue;
  NowPlaying np;
  np.title = "Harbour Lights";
  np.artist = "The Quiet Coast";
  np.durationMs = 245'000;
  np.queuePosition = 1;
  g.nowPlaying = np;
  return g;
}

TEST_F(RetroPageTest, SaysReadyAndLoadsTheBuiltInSkinWithoutAScriptError) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(h.view.get()));
  ASSERT_TRUE(h.waitForCommand("ready")) << "the page never said ready";
  EXPECT_TRUE(h.waitForCommand("resize")) << "the page reports the size it shows";
  h.page->sendMessage(skinMessage(QStringLiteral("Ombrix Classic"),
                                  skinUrl(QStringLiteral("ombrix-classic.wsz"))));
  EXPECT_EQ(h.waitForValue(QStringLiteral("window.ombrix.status.skin"), QStringLiteral("loaded")),
            QVariant(QStringLiteral("loaded")));
  EXPECT_TRUE(h.errors.empty()) << h.errors.front().toStdString();
}

TEST_F(RetroPageTest, ShowsTheTitleAndRunningTimeOfState) {
  const Group g = playingGroup(83'000, TransportState::pausedPlayback, 40);
  h.page->sendMessage(groupsMessage({g}, g.coordinatorId));
  h.page->sendMessage(stateMessage(&g, std::chrono::system_clock::now()));
  EXPECT_EQ(h.waitForValue(QStringLiteral("document.querySelector('#marquee').textContent"
                                          ".includes('Harbour Lights')"),
                           true),
            QVariant(true));
  const QString digits = QStringLiteral(
      "Array.from(document.querySelectorAll('#time .digit')).map(d => "
      "d.className.match(/digit-(\\d)/)[1]).join('')");
  EXPECT_EQ(h.waitForValue(digits, QStringLiteral("0123")), QVariant(QStringLiteral("0123")));
  // The room list shows the group, focused.
  EXPECT_EQ(h.eval(QStringLiteral("document.querySelector('.rooms-list li.focused').textContent")),
            QVariant(QStringLiteral("Kitchen")));

  // Playing: the time runs on from the sample without another message.
  Group playing = playingGroup(83'000, TransportState::playing, 40);
  playing.positionSampledAtMs -= 60'000;
  h.page->sendMessage(stateMessage(&playing, std::chrono::system_clock::now()));
  const QVariant later = h.waitForValue(
      QStringLiteral("(%1) >= '0224'").arg(digits), true);
  EXPECT_EQ(later, QVariant(true)) << h.eval(digits).toString().toStdString();
}

TEST_F(RetroPageTest, TheRunningClocksAndBarKeepToEachNewPosition) {
  const QString digits = QStringLiteral(
      "Array.from(document.querySelectorAll('#time .digit')).map(d => "
      "d.className.match(/digit-(\\d)/)[1]).join('')");
  const QString small = QStringLiteral(
      "Array.from(document.querySelectorAll('#playlist-window .mini-time "
      ".character:not(.background-character)')).map(c => c.textContent).join('')");
  const QString bar = QStringLiteral("document.getElementById('position').value");
  // Playing from 83 s, sampled 2 s ago: the clocks run on between messages, together.
  Group playing = playingGroup(83'000, TransportState::playing, 40);
  playing.positionSampledAtMs -= 2'000;
  h.page->sendMessage(stateMessage(&playing, std::chrono::system_clock::now()));
  ASSERT_EQ(h.waitForValue(QStringLiteral("(%1) >= '0126'").arg(digits), true), QVariant(true))
      << h.eval(digits).toString().toStdString();
  const QString shown = h.eval(digits).toString();
  EXPECT_EQ(h.eval(small).toString(), QStringLiteral(" ") + shown);
  // Switched to the remaining time while it runs: the player draws it from the time of the last
  // message, six seconds behind by now (2:40 left); the running time is put back at once, not at
  // the next tick. Once the clock has read 1:31, at most 2:34 is left. The clock moves once a
  // second and may draw late on a busy machine: it can show more time left than there is by
  // then, never less. The click reaches the page on its own road: the check waits until the
  // player has taken it.
  ASSERT_EQ(h.waitForValue(QStringLiteral("(%1) >= '0131'").arg(digits), true), QVariant(true));
  h.click("#time");
  ASSERT_EQ(h.waitForValue(QStringLiteral("OmbrixRetro.player.store().getState().media.timeMode"),
                           QStringLiteral("REMAINING")),
            QVariant(QStringLiteral("REMAINING")));
  EXPECT_EQ(h.eval(QStringLiteral(
                "(() => { const shown = %1; const left = 245 - "
                "OmbrixRetro.RemoteMedia.instance.timeElapsed(); "
                "const seconds = Number(shown.slice(0, 2)) * 60 + Number(shown.slice(2)); "
                "return shown.length === 4 && seconds <= 154 && seconds >= left - 1.5; })()")
                .arg(digits)),
            QVariant(true))
      << h.eval(digits).toString().toStdString();
  h.click("#time");
  // Paused where the last message put it: everything goes back to 1:23, also what the player
  // itself last drew the same.
  const Group paused = playingGroup(83'000, TransportState::pausedPlayback, 40);
  h.page->sendMessage(stateMessage(&paused, std::chrono::system_clock::now()));
  EXPECT_EQ(h.waitForValue(digits, QStringLiteral("0123")), QVariant(QStringLiteral("0123")));
  EXPECT_EQ(h.eval(small), QVariant(QStringLiteral(" 0123")));
  EXPECT_EQ(h.eval(bar), QVariant(QString::number(qRound(83.0 / 245 * 100))));
  // Remaining time, switched on the player: drawn from the same running position.
  h.click("#time");
  EXPECT_EQ(h.waitForValue(digits, QStringLiteral("0242")), QVariant(QStringLiteral("0242")));
  EXPECT_EQ(h.eval(small), QVariant(QStringLiteral("-0242")));
  h.click("#time");
  EXPECT_EQ(h.waitForValue(digits, QStringLiteral("0123")), QVariant(QStringLiteral("0123")));
}

TEST_F(RetroPageTest, ClickingPlayPostsPlay) {
  const Group g = playingGroup(10'000, TransportState::pausedPlayback, 40);
  h.page->sendMessage(stateMessage(&g, std::chrono::system_clock::now()));
  const size_t from = h.posted.size();
  h.click("#play");
  const std::optional<size_t> at = h.waitForCommand("play", from);
  ASSERT_TRUE(at);
  EXPECT_EQ(QJsonDocument(h.posted[*at]).toJson(QJsonDocument::Compact), R"({"cmd":"play"})");
}

TEST_F(RetroPageTest, AVolumeFromStateIsNotSentBack) {
  const size_t from = h.posted.size();
  const Group g = playingGroup(10'000, TransportState::pausedPlayback, 17);
  h.page->sendMessage(stateMessage(&g, std::chrono::system_clock::now()));
  ASSERT_EQ(h.waitForValue(QStringLiteral("OmbrixRetro.player.store().getState().media.volume"), 17),
            QVariant(17));
  // Everything the page posted before this click came after the volume was shown.
  h.click("#play");
  const std::optional<size_t> played = h.waitForCommand("play", from);
  ASSERT_TRUE(played);
  for (size_t i = from; i < *played; ++i) {
    EXPECT_NE(h.posted[i].value(QStringLiteral("cmd")).toString(), QStringLiteral("volume"));
  }
}

// Drops a file of `bytes` (a script expression) named `name` on the player; the addSkin command
// the page posts for it.
std::optional<RetroCommand::AddSkin> dropFile(PageHarness& h, const char* bytes, const char* name) {
  const size_t from = h.posted.size();
  h.eval(QStringLiteral("(() => { const dt = new DataTransfer();"
                        " dt.items.add(new File([%1], '%2'));"
                        " document.querySelector('#main-window').dispatchEvent("
                        "   new DragEvent('drop', {dataTransfer: dt, bubbles: true, "
                        "cancelable: true}));"
                        " return true; })()")
             .arg(QString::fromLatin1(bytes), QString::fromLatin1(name)));
  const std::optional<size_t> at = h.waitForCommand("addSkin", from);
  if (!at) {
    return std::nullopt;
  }
  const std::optional<RetroCommand> command = RetroCommand::parse(h.posted[*at]);
  if (!command || command->as<RetroCommand::AddSkin>() == nullptr) {
    return std::nullopt;
  }
  return *command->as<RetroCommand::AddSkin>();
}

TEST_F(RetroPageTest, ADroppedSkinGoesToTheApp) {
  const std::optional<RetroCommand::AddSkin> add =
      dropFile(h, "new Uint8Array([80, 75, 3, 4, 0, 255])", "Dropped Skin.wsz");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->name, QStringLiteral("Dropped Skin.wsz"));
  EXPECT_EQ(add->data, QByteArray("PK\x03\x04\x00\xff", 6));
  EXPECT_TRUE(h.errors.empty()) << h.errors.front().toStdString();

  // A file far over the app's cap: one byte past the cap crosses, enough to be refused as too
  // large, and the rest never leaves the page.
  const std::optional<RetroCommand::AddSkin> huge =
      dropFile(h, "new Uint8Array(64 * 1024 * 1024)", "Huge.wsz");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->data.size(), RetroSkinLimits::fileBytes + 1);
}

// Waits until the page has loaded the skin, coloured its room list with the skin's playlist
// colours (`selected` is the focused row's) and shows a title bar mostly of `hue`, then saves the
// picture.
bool pictureOnceDrawn(PageHarness& h, const QString& name, const char* selected,
                      bool (*hue)(QColor)) {
  if (h.waitForValue(QStringLiteral("window.ombrix.status.skin"), QStringLiteral("loaded")) !=
          QVariant(QStringLiteral("loaded")) ||
      h.waitForValue(QStringLiteral("getComputedStyle(document.querySelector("
                                    "'.rooms-list li.focused')).backgroundColor"),
                     QString::fromLatin1(selected)) != QVariant(QString::fromLatin1(selected))) {
    return false;
  }
  QImage image;
  const bool drawn = QTest::qWaitFor(
      [&] {
        image = h.view->grab().toImage();
        return !image.isNull() && hue(image.pixelColor(60, 4));
      },
      kTimeoutMs);
  return drawn && image.save(screenshots::path(name));
}

TEST_F(RetroPageTest, PicturesWithTheBuiltInSkinAndAnInstalledOne) {
  Group kitchen = playingGroup(83'000, TransportState::playing, 55);
  Group den = playingGroup(0, TransportState::pausedPlayback, 20);
  den.coordinatorId = "RINCON_D";
  den.displayName = "Den";
  Group porch = den;
  porch.coordinatorId = "RINCON_P";
  porch.displayName = "Porch + Garden";
  std::vector<QueueItem> queue;
  const char* titles[] = {"Harbour Lights", "Low Tide", "Salt and Cedar", "Lanterns",
                          "The Long Way Home"};
  for (uint32_t i = 0; i < 5; ++i) {
    queue.push_back({i + 1, titles[i], std::string("The Quiet Coast"), std::nullopt,
                     180'000 + i * 17'000, std::nullopt});
  }
  h.page->sendMessage(groupsMessage({kitchen, den, porch}, kitchen.coordinatorId));
  h.page->sendMessage(stateMessage(&kitchen, std::chrono::system_clock::now()));
  h.page->sendMessage(queueMessage(queue, 1U));
  ASSERT_EQ(h.waitForValue(QStringLiteral("OmbrixRetro.player.store().getState().playlist"
                                          ".trackOrder.length + document.querySelectorAll("
                                          "'.rooms-list li').length"),
                           8),
            QVariant(8));
  h.page->sendMessage(skinMessage(QStringLiteral("Ombrix Classic"),
                                  skinUrl(QStringLiteral("ombrix-classic.wsz"))));
  EXPECT_TRUE(pictureOnceDrawn(h, QStringLiteral("retro-page-classic"), "rgb(29, 94, 88)",
                               [](QColor c) {
    return c.green() > c.red() + 20;  // teal
  }));

  // At twice the size, as the window shows it on a screen of backing scale 2.
  h.view->resize(550, 580);
  h.page->setZoomFactor(2.0);
  ASSERT_EQ(h.waitForValue(QStringLiteral("window.devicePixelRatio"), 2), QVariant(2));
  EXPECT_TRUE(pictureOnceDrawn(h, QStringLiteral("retro-page-classic-2x"), "rgb(29, 94, 88)",
                               [](QColor c) { return c.green() > c.red() + 20; }));
  h.page->setZoomFactor(1.0);
  h.view->resize(275, 400);
  ASSERT_EQ(h.waitForValue(QStringLiteral("window.devicePixelRatio"), 1), QVariant(1));

  // A second skin of ours, installed as a user's skin and served from the skin folder.
  QFile dusk(QStringLiteral(OMBRIX_DUSK_SKIN));
  ASSERT_TRUE(dusk.open(QIODevice::ReadOnly));
  const RetroSkinInstall installed =
      RetroSkinStore(h.skins.path()).installSkin(QStringLiteral("Dusk.wsz"), dusk.readAll());
  ASSERT_TRUE(installed);
  h.page->sendMessage(skinMessage(installed.skin->name, skinUrl(installed.skin->id)));
  EXPECT_TRUE(pictureOnceDrawn(h, QStringLiteral("retro-page-dusk"), "rgb(122, 69, 22)",
                               [](QColor c) {
    return c.red() > c.blue() + 40;  // amber
  }));
  EXPECT_TRUE(h.errors.empty()) << h.errors.front().toStdString();
}

// One file holding two skins, each under a directory of its own: the app's check reads the
// first (the built-in skin's), a reader that looks from the end of the file the second (Dusk's).
// The page wears the one the check read, whether the second directory follows the first or hides
// in its comment.
TEST_F(RetroPageTest, ThePageWearsTheSkinTheCheckReadNotAnotherInTheSameFile) {
  QFile builtIn(QStringLiteral(OMBRIX_RETRO_PAGE "/skins/ombrix-classic.wsz"));
  QFile dusk(QStringLiteral(OMBRIX_DUSK_SKIN));
  ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
  ASSERT_TRUE(dusk.open(QIODevice::ReadOnly));
  const QByteArray checked = builtIn.readAll();
  const QByteArray other = dusk.readAll();
  QFile duskFile(h.skins.path() + QStringLiteral("/Dusk.wsz"));
  ASSERT_TRUE(duskFile.open(QIODevice::WriteOnly));
  duskFile.write(other);
  duskFile.close();
  const QString focused = QStringLiteral(
      "getComputedStyle(document.querySelector('.rooms-list li.focused')).backgroundColor");
  const QString status =
      QStringLiteral("window.ombrix.status.skinName + ':' + window.ombrix.status.skin");
  for (const bool inComment : {false, true}) {
    SCOPED_TRACE(inComment ? "the second directory in the first one's comment" : "two directories");
    const QByteArray crafted = ombrix::testing::twoDirectories(checked, other, inComment);
    ASSERT_EQ(checkSkinArchive(QStringLiteral("Twofold.wsz"), crafted), std::nullopt);
    QFile f(h.skins.path() + QStringLiteral("/Twofold.wsz"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(crafted);
    f.close();
    // Dusk first, so that the other skin in the file would show; it may be worn already, so its
    // load is waited for by a status only this load sets again.
    h.eval(QStringLiteral("window.ombrix.status.skin = 'asked'"));
    h.page->sendMessage(skinMessage(QStringLiteral("Dusk"), skinUrl(QStringLiteral("Dusk.wsz"))));
    ASSERT_EQ(h.waitForValue(status, QStringLiteral("Dusk:loaded")),
              QVariant(QStringLiteral("Dusk:loaded")));
    ASSERT_EQ(h.waitForValue(focused, QStringLiteral("rgb(122, 69, 22)")),
              QVariant(QStringLiteral("rgb(122, 69, 22)")));
    h.page->sendMessage(
        skinMessage(QStringLiteral("Twofold"), skinUrl(QStringLiteral("Twofold.wsz"))));
    EXPECT_EQ(h.waitForValue(status, QStringLiteral("Twofold:loaded")),
              QVariant(QStringLiteral("Twofold:loaded")));
    EXPECT_EQ(h.waitForValue(focused, QStringLiteral("rgb(29, 94, 88)")),
              QVariant(QStringLiteral("rgb(29, 94, 88)")))
        << "not the colours of the skin the check read";
  }
}

// A skin the player cannot read (damaged, or an archive without the main window's bitmap) is
// never replaced by the player's own default look: the built-in skin is worn instead.
TEST_F(RetroPageTest, ASkinThatCannotBeReadGivesWayToTheBuiltInOne) {
  const auto put = [&](const QString& name, const QByteArray& bytes) {
    QFile f(h.skins.path() + u'/' + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  put(QStringLiteral("Broken.wsz"), QByteArray("PK\x03\x04 not an archive"));
  put(QStringLiteral("Empty.wsz"),
      ombrix::testing::zipArchive({ombrix::testing::storedEntry("readme.txt", "no skin here")}));
  const QString focused = QStringLiteral(
      "getComputedStyle(document.querySelector('.rooms-list li.focused')).backgroundColor");
  const QString status =
      QStringLiteral("window.ombrix.status.skinName + ':' + window.ombrix.status.skin");
  for (const QString& bad : {QStringLiteral("Broken"), QStringLiteral("Empty")}) {
    // Another skin first, so that keeping the one worn before would show too.
    h.page->sendMessage(skinMessage(QStringLiteral("Dusk"), skinUrl(QStringLiteral("Dusk.wsz"))));
    ASSERT_EQ(h.waitForValue(status, QStringLiteral("Dusk:loaded")),
              QVariant(QStringLiteral("Dusk:loaded")));
    ASSERT_EQ(h.waitForValue(focused, QStringLiteral("rgb(122, 69, 22)")),
              QVariant(QStringLiteral("rgb(122, 69, 22)")));
    h.page->sendMessage(skinMessage(bad, skinUrl(bad + QStringLiteral(".wsz"))));
    EXPECT_EQ(h.waitForValue(status, bad + QStringLiteral(":failed")),
              QVariant(bad + QStringLiteral(":failed")));
    EXPECT_EQ(h.waitForValue(focused, QStringLiteral("rgb(29, 94, 88)")),
              QVariant(QStringLiteral("rgb(29, 94, 88)")))
        << bad.toStdString() << ": not the built-in skin's colours";
  }
}

// Next, then Previous: each "state" names the queue entry it plays before the "queue" with the
// new current entry arrives. Until then the rows stay the rows of the queue the page has, and the
// speaker's details of the track go on its own entry only: every row keeps its own length.
TEST_F(RetroPageTest, TheRowsStayTheQueuesWhileStateRunsAheadOfIt) {
  const uint64_t lengths[] = {200'000, 245'000, 370'000};
  std::vector<QueueItem> queue;
  for (uint32_t i = 0; i < 3; ++i) {
    queue.push_back({i + 1, "Track " + std::to_string(i + 1), std::string("Band"), std::nullopt,
                     lengths[i], std::nullopt});
  }
  const auto playing = [&lengths](uint32_t position) {
    Group g = playingGroup(0, TransportState::playing, 30);
    g.nowPlaying->title = "Track " + std::to_string(position);
    g.nowPlaying->artist = "Band";
    g.nowPlaying->durationMs = lengths[position - 1];
    g.nowPlaying->queuePosition = position;
    return g;
  };
  const QString rows = ombrix::testing::playlistRowsScript();
  const QString all = QStringLiteral("Track 1 3:20|Track 2 4:05|Track 3 6:10");
  Group g = playing(1);
  h.page->sendMessage(stateMessage(&g, std::chrono::system_clock::now()));
  h.page->sendMessage(queueMessage(queue, 1U));
  ASSERT_EQ(h.waitForValue(rows, all + QStringLiteral(" @0")).toString().toStdString(),
            (all + QStringLiteral(" @0")).toStdString());
  for (const uint32_t position : {2U, 1U}) {
    g = playing(position);
    h.page->sendMessage(stateMessage(&g, std::chrono::system_clock::now()));
    const QString before = all + QStringLiteral(" @%1").arg(position == 2 ? 0 : 1);
    EXPECT_EQ(h.waitForValue(rows, before).toString().toStdString(), before.toStdString())
        << "state to " << position;
    h.page->sendMessage(queueMessage(queue, position));
    const QString after = all + QStringLiteral(" @%1").arg(position - 1);
    EXPECT_EQ(h.waitForValue(rows, after).toString().toStdString(), after.toStdString())
        << "queue at " << position;
  }
}

// After a change of group, the positions the page holds belong to the old group's queue: no
// queue edit is made from them until the new group's queue has arrived.
TEST_F(RetroPageTest, QueueEditsWaitForTheNewGroupsQueue) {
  Group kitchen = playingGroup(0, TransportState::playing, 30);
  Group den = kitchen;
  den.coordinatorId = "RINCON_D";
  den.displayName = "Den";
  std::vector<QueueItem> queue;
  for (uint32_t i = 0; i < 3; ++i) {
    queue.push_back({i + 1, "Track " + std::to_string(i + 1), std::nullopt, std::nullopt,
                     200'000, std::nullopt});
  }
  const QString tracks =
      QStringLiteral("OmbrixRetro.player.store().getState().playlist.trackOrder.length");
  const QString playLast = QStringLiteral(
      "(() => { const s = OmbrixRetro.player.store(); const order = "
      "s.getState().playlist.trackOrder; s.dispatch({type: 'PLAY_TRACK', id: order[order.length "
      "- 1]}); return order.length; })()");
  const auto queuePlays = [&](size_t from) {
    std::vector<int> positions;
    for (size_t i = from; i < h.posted.size(); ++i) {
      if (h.posted[i].value(QStringLiteral("cmd")).toString() == QStringLiteral("queuePlay")) {
        positions.push_back(h.posted[i].value(QStringLiteral("position")).toInt());
      }
    }
    return positions;
  };

  h.page->sendMessage(stateMessage(&kitchen, std::chrono::system_clock::now()));
  h.page->sendMessage(queueMessage(queue, 1U));
  ASSERT_EQ(h.waitForValue(tracks, 3), QVariant(3));

  // Den is selected; its queue is still on its way.
  h.page->sendMessage(stateMessage(&den, std::chrono::system_clock::now()));
  ASSERT_EQ(h.waitForValue(tracks, 1), QVariant(1)) << "the old group's queue is still listed";
  const size_t from = h.posted.size();
  h.eval(playLast);

  queue.pop_back();
  h.page->sendMessage(queueMessage(queue, 1U));
  ASSERT_EQ(h.waitForValue(tracks, 2), QVariant(2));
  h.eval(playLast);
  // Posts keep their order: one made from the first play would have come before this one.
  ASSERT_TRUE(h.waitForCommand("queuePlay", from));
  EXPECT_EQ(queuePlays(from), std::vector<int>{2});
}

}  // namespace
}  // namespace ombrix

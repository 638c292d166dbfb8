// The Retro window over the real core and the speaker simulator on loopback: pressing play and
// dragging the volume in the window reach the simulated speaker, a change made at the speaker
// shows in the window, and the playlist's rows keep their own lengths as the track changes.

#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "PageScript.h"
#include "model/AppModel.h"
#include "model/EventLoopWait.h"
#include "model/SimulatedSpeakers.h"
#include "retro/RetroWebPage.h"
#include "retro/RetroWindowController.h"
#include "shell/AppSettings.h"
#include "shell/platform/DefaultsStore.h"
#include "sim/sim.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using ombrix::testing::waitUntil;
namespace sim = wexo_sim;

// Upper limit for each wait on the core, the page or the simulated speaker. waitUntil gives false
// when it runs out.
constexpr auto kLimit = 60s;

class RetroEndToEndTest : public ::testing::Test {
 protected:
  // The order matters. The speaker gets its queue and paused state before the core starts, the
  // group must have arrived before it is selected, and the window must be exposed and its page
  // ready with a skin before a test measures elements or clicks on them.
  void SetUp() override {
    bedroom.set_queue({sim::track("Harbour Lights"), sim::track("Low Tide")});
    bedroom.set_transport_state("PAUSED_PLAYBACK");
    model.startCore(ombrix::testing::simulatedSpeakerConfig(bedroom.address()));
    // hasCore() is asked first, so group() is looked up only once there is a core.
    ASSERT_TRUE(waitUntil([&] { return model.hasCore() && model.group(bedroom.uuid()); }, kLimit))
        << "the Bedroom group never arrived";
    model.setSelectedCoordinatorId(bedroom.uuid());
    // A fixed scale keeps the window's size from depending on the pixel ratio of the screen that
    // the test runs on.
    settings.setRetroScale(1);
    controller = std::make_unique<RetroWindowController>(
        model, settings, RetroSkinStore(dir.filePath(u"Skins"_s)), QStringLiteral(OMBRIX_RETRO_PAGE));
    controller->show(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    ASSERT_TRUE(waitUntil([&] { return controller->isReady(); }, kLimit));
    ASSERT_TRUE(pageSays(u"window.ombrix.status.skin"_s, u"loaded"_s));
  }
  // Takes things down against the direction of use: background queries first, then the controller,
  // which works on the model, and the model's core last.
  void TearDown() override {
    coreQueryPool()->waitForDone(20000);
    // The condition is never true, so this simply runs the event loop for 20 ms. Results that
    // finished queries have posted are delivered while the controller and the model still exist.
    waitUntil([] { return false; }, 20ms);
    controller.reset();
    model.stopCore();
  }

  QVariant eval(const QString& script) {
    return ombrix::testing::pageValue(*controller->page(), script);
  }
  bool pageSays(const QString& script, const QVariant& expected) {
    return ombrix::testing::pageSays(*controller->page(), script, expected);
  }
  // Where on the page an element lies, as [left, top, width, height] in the view's pixels.
  QRect box(const char* selector) {
    const QVariantList r =
        eval(u"(() => { const r = document.querySelector('%1').getBoundingClientRect();"
             " return [r.x, r.y, r.width, r.height]; })()"_s.arg(QString::fromLatin1(selector)))
            .toList();
    // A selector that matches nothing makes the script throw, and no list comes back. The empty
    // rectangle then fails the caller's isEmpty check instead of sending a click to a wrong place.
    if (r.size() != 4) {
      return {};
    }
    return QRect(qRound(r[0].toDouble()), qRound(r[1].toDouble()), qRound(r[2].toDouble()),
                 qRound(r[3].toDouble()));
  }
  // The web view passes input to an inner widget that it sets as its focus proxy, so mouse events
  // have to be sent there to reach the page.
  QWidget* input() { return controller->webView()->focusProxy(); }

  // Members are destroyed from the last to the first, so the order here is a rule: bedroom refers
  // into speakers, the store's file lies in dir, settings uses store, and the controller goes
  // before all of them.
  sim::Sim speakers{sim::Household::three_rooms()};
  sim::Speaker& bedroom = speakers.speaker("Bedroom");
  AppModel model;
  QTemporaryDir dir;
  DefaultsStore store{dir.filePath(u"settings.json"_s)};
  AppSettings settings{store};
  std::unique_ptr<RetroWindowController> controller;
};

TEST_F(RetroEndToEndTest, PlayAndTheVolumeInTheWindowReachTheSpeaker) {
  // Waits for the page to know the paused state, so that the press on play starts from a known
  // point.
  ASSERT_TRUE(pageSays(u"OmbrixRetro.player.store().getState().media.status"_s, u"PAUSED"_s));
  const QRect play = box("#play");
  ASSERT_FALSE(play.isEmpty());
  ASSERT_NE(input(), nullptr);
  QTest::mouseClick(input(), Qt::LeftButton, {}, play.center());
  EXPECT_TRUE(waitUntil([&] { return bedroom.state().transport_state == "PLAYING"; }, kLimit))
      << "play never reached the speaker";

  const uint32_t before = bedroom.state().volume;
  const QRect volume = box("#volume input");
  ASSERT_FALSE(volume.isEmpty());
  // The drag runs from one fifth to nine tenths of the slider's width: on a slider 100 pixels wide
  // that starts at 0, from x = 20 to x = 90.
  const QPoint from(volume.left() + volume.width() / 5, volume.center().y());
  const QPoint to(volume.left() + volume.width() * 9 / 10, volume.center().y());
  QTest::mousePress(input(), Qt::LeftButton, {}, from);
  // Moves in eight steps with 20 ms before each, as a hand would, instead of one jump. Step 8
  // lands exactly on the end point.
  for (int step = 1; step <= 8; ++step) {
    QTest::mouseMove(input(), from + (to - from) * step / 8, 20);
  }
  QTest::mouseRelease(input(), Qt::LeftButton, {}, to, 20);
  // The pointer ends at nine tenths, but 70 is enough, so the test does not depend on how the
  // slider turns pixels into volume.
  EXPECT_TRUE(waitUntil([&] { return bedroom.state().volume >= 70; }, kLimit))
      << "the speaker's volume stayed at " << bedroom.state().volume << " (was " << before << ")";
}

TEST_F(RetroEndToEndTest, AChangeAtTheSpeakerShowsInTheWindow) {
  // Set at the simulated speaker and not through the model, so the value has to travel through the
  // core to reach the page.
  bedroom.set_volume(33);
  EXPECT_TRUE(pageSays(u"OmbrixRetro.player.store().getState().media.volume"_s, 33));
  bedroom.set_transport_state("PLAYING");
  EXPECT_TRUE(pageSays(u"OmbrixRetro.player.store().getState().media.status"_s, u"PLAYING"_s));
}

// Next and Previous from the window's buttons, then a track that ends by itself at the speaker:
// each time the speaker's new track is known before the queue that moves the current row.
TEST_F(RetroEndToEndTest, EveryRowKeepsItsOwnLengthAsTheTrackChanges) {
  // Three different lengths make a length on the wrong row visible. The page shows them shortened:
  // "0:04:05" becomes 4:05.
  bedroom.set_queue({sim::track("Copper Garden", "Ada", "Copper Garden", "0:04:05"),
                     sim::track("Rain on Tin", "Ada", "Copper Garden", "0:03:02"),
                     sim::track("Slow Orbit", "Mira", "Northern Wires", "0:06:10")});
  bedroom.set_transport_state("PLAYING");
  const QString rows = ombrix::testing::playlistRowsScript();
  // The number after the @ is the current row, counted from 0. The rest of the text must stay the
  // same through every track change.
  const QString all = u"Copper Garden 4:05|Rain on Tin 3:02|Slow Orbit 6:10 @"_s;
  ASSERT_TRUE(pageSays(rows, all + u'0')) << eval(rows).toString().toStdString();
  QTest::mouseClick(input(), Qt::LeftButton, {}, box("#next").center());
  EXPECT_TRUE(pageSays(rows, all + u'1')) << eval(rows).toString().toStdString();
  QTest::mouseClick(input(), Qt::LeftButton, {}, box("#previous").center());
  EXPECT_TRUE(pageSays(rows, all + u'0')) << eval(rows).toString().toStdString();
  // The speaker counts tracks from 1, so track 3 is row 2 in the page. Track and position change
  // in one update, as when a track runs out with no button pressed.
  bedroom.update([](sim::SpeakerState& s) {
    s.track = 3;
    s.position_ms = 0;
  });
  EXPECT_TRUE(pageSays(rows, all + u'2')) << eval(rows).toString().toStdString();
}

}  // namespace
}  // namespace ombrix

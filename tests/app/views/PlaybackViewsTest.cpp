// The playback controls, the player bar, the now playing view and the sleep-timer and inputs
// menus over FakeCore and the fake clock; controls found by accessible name.

#include "views/NowPlayingView.h"
#include "views/PlaybackControls.h"
#include "views/PlayerBar.h"
#include "views/SleepTimerMenus.h"
#include "widgets/ArtworkView.h"
#include "widgets/ClampedText.h"
#include "widgets/ElidedLabel.h"
#include "widgets/OutsideText.h"

#include "app/views/MainWindowFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "model/AppClock.h"
#include "model/ArtImages.h"
#include "support/ArtFixtures.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using ombrix::Group;
using ombrix::Player;
using ombrix::RepeatMode;
using ombrix::SourceKind;
using ombrix::TransportState;

namespace viewtest {
namespace {

// Searches the descendants of `root`, not `root` itself, and returns the first W whose accessible
// name matches exactly, or null. The name is compared only during the search, so a pointer found
// as "Pause" stays good after the button renames itself "Play".
template <class W = QWidget>
W* named(QWidget* root, const QString& name) {
  for (W* w : root->findChildren<W*>()) {
    if (w->accessibleName() == name) {
      return w;
    }
  }
  return nullptr;
}

// Separators become "-", so comparing the result with a list checks the order and the grouping of
// a menu as well as its texts.
QStringList entries(QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions()) {
    texts.append(action->isSeparator() ? u"-"_s : action->text());
  }
  return texts;
}

// Each test starts with the two households in the model and the group p-den selected. Tests that
// check commands sent to the core call startWithFixture() first; those that only read what a view
// shows mostly work on the model alone.
class PlaybackViewsTest : public ViewsFixture {
 protected:
  void SetUp() override { showFixture(); }

  void showFixture() {
    // The households go in before the selection, so the selected id names a group the model
    // already has.
    model->setHouseholds(twoHouseholds());
    model->setSelectedCoordinatorId(std::string("p-den"));
  }

  // Starts the core, which begins with no households, and shows the fixture again.
  void startWithFixture() {
    startCore();
    showFixture();
  }
};

TEST_F(PlaybackViewsTest, PlayPauseFlipsAtOnceAndAFailureRestoresItWithAToast) {
  startWithFixture();
  core->pushError("pause", ombrix::WexoError::Timeout{});
  // The failure is queued and the call held before the click. That opens a gap between the press
  // and the answer, in which the early flip can be seen by itself.
  const auto gate = core->holdCalls("pause");
  PlayerBar bar(*model, *settings);

  auto* button = named<QToolButton>(&bar, u"Pause"_s);
  ASSERT_NE(button, nullptr);
  button->click();
  EXPECT_EQ(button->accessibleName(), u"Play"_s) << "the button flips before the core answers";
  EXPECT_EQ(bar.findChild<TransportButtons*>()->playPauseSymbol(), u"play.fill"_s);

  // Once the call has arrived but is still held, the core has its argument and no answer has come
  // back, so a toast here would be too early.
  ASSERT_TRUE(gate->waitForArrivals(1));
  const auto calls = core->callsTo("pause");
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].argument<std::string>(0), "p-den");
  EXPECT_FALSE(model->toast().has_value());

  gate->open();
  // The deadline runs on the real clock, so a toast that never comes ends in a failed assertion
  // instead of a hang. settle() is called in short turns so the answer can reach the model.
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (!model->toast() && std::chrono::steady_clock::now() < end) {
    settle(5ms);
  }
  ASSERT_TRUE(model->toast().has_value());
  EXPECT_FALSE(model->toast()->message.isEmpty());
  // The rollback must restore both the accessible name and the symbol, since both flipped on the
  // click.
  EXPECT_EQ(button->accessibleName(), u"Pause"_s);
  EXPECT_EQ(bar.findChild<TransportButtons*>()->playPauseSymbol(), u"pause.fill"_s);
}

TEST_F(PlaybackViewsTest, ScrubberShowsPositionsByKindOfGroup) {
  // In the first row 61000 ms reads 1:01, and 180000 - 61000 = 119000 ms is left, read as -1:59. A
  // disabled slider stays at 0 and is spoken as 0:00 even while the elapsed label shows a time.
  // Past the end, the handle stops at 180000 and the remaining time at -0:00, but the elapsed time
  // still reads 3:20.
  const struct {
    const char* name;
    SourceKind source;
    std::optional<uint64_t> durationMs;  // none: nothing plays
    uint64_t positionMs;
    bool enabled;
    int value;
    QString elapsed;
    QString remaining;
    QString spoken;  // what a screen reader reads as the slider's value
  } cases[] = {
      {"a queue track", SourceKind::queue, 180000, 61000, true, 61000, u"1:01"_s, u"-1:59"_s,
       u"1:01 of 3:00"_s},
      {"a radio stream counts up", SourceKind::radio, std::nullopt, 61000, false, 0, u"1:01"_s,
       u"--:--"_s, u"0:00 of 0:00"_s},
      {"a radio item", SourceKind::radio, 180000, 5000, false, 0, u"0:05"_s, u"--:--"_s,
       u"0:00 of 3:00"_s},
      {"a track of no length", SourceKind::queue, 0, 5000, false, 0, u"0:05"_s, u"--:--"_s,
       u"0:00 of 0:00"_s},
      {"past its stated end", SourceKind::other, 180000, 200000, true, 180000, u"3:20"_s,
       u"-0:00"_s, u"3:20 of 3:00"_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Group g = twoHouseholds()[0].groups[0];
    g.transport = TransportState::pausedPlayback;
    g.source = c.source;
    g.positionMs = c.positionMs;
    // Paused and sampled at the current time, the group has no playing time to add, so the table's
    // positions are shown unchanged.
    g.positionSampledAtMs = nowMs();
    if (c.durationMs) {
      g.nowPlaying->durationMs = *c.durationMs;
    } else {
      // Without a now-playing entry there is no duration either, which is how the live stream in
      // the table differs from the radio item of 180000 ms.
      g.nowPlaying.reset();
    }
    Scrubber scrubber(*model, true);
    scrubber.setGroup(g);
    EXPECT_EQ(scrubber.slider()->isEnabled(), c.enabled);
    // Where the handle stands, and what a reader reads as the slider's value.
    EXPECT_EQ(scrubber.slider()->sliderPosition(), c.value);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(scrubber.slider())
                  ->valueInterface()
                  ->currentValue()
                  .toInt(),
              c.value);
    EXPECT_EQ(scrubber.elapsedLabel()->text(), c.elapsed);
    EXPECT_EQ(scrubber.remainingLabel()->text(), c.remaining);
    EXPECT_EQ(scrubber.slider()->accessibleName(), u"Position"_s);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(scrubber.slider())->text(QAccessible::Value),
              c.spoken);
  }
}

TEST_F(PlaybackViewsTest, VolumeSlidersReadAsPercentages) {
  Group g = twoHouseholds()[0].groups[0];
  GroupVolumeControl control(*model, 150);
  control.setGroup(g);
  QAccessibleInterface* group = QAccessible::queryAccessibleInterface(control.slider());
  EXPECT_EQ(group->role(), QAccessible::Slider);
  EXPECT_EQ(group->text(QAccessible::Name), u"Group volume"_s);
  EXPECT_EQ(group->text(QAccessible::Value), u"38 percent"_s);
  EXPECT_EQ(group->valueInterface()->currentValue().toInt(), 38);
  // Turned by an assistive tool, the number and the text follow.
  group->valueInterface()->setCurrentValue(40);
  EXPECT_EQ(control.slider()->value(), 40);
  EXPECT_EQ(group->text(QAccessible::Value), u"40 percent"_s);

  // A room's slider takes its name from the player, so a screen reader can tell several rows
  // apart; the group's slider has a fixed name.
  PlayerVolumeRow row(*model, false);
  row.setPlayer(twoHouseholds()[0].players[0], g);
  QAccessibleInterface* room = QAccessible::queryAccessibleInterface(row.slider());
  EXPECT_EQ(room->text(QAccessible::Name), u"Den volume"_s);
  EXPECT_EQ(room->text(QAccessible::Value), u"42 percent"_s);
}

TEST_F(PlaybackViewsTest, RadioElapsedTimeRunsOnWhileTheSliderStaysDisabled) {
  model->setSelectedCoordinatorId(std::string("p-office"));
  model->modifyHouseholds([&](auto& households) {
    // Starting from 0 with a fresh sample makes the sum plain: moving the clock by 3 s must give
    // 0:03.
    households[1].groups[0].positionMs = 0;
    households[1].groups[0].positionSampledAtMs = nowMs();
  });
  PlayerBar bar(*model, *settings);
  auto* scrubber = bar.findChild<Scrubber*>();
  time->setWall(time->wallNow() + 3s);
  // Moving the clock does not by itself prove a repaint, so refresh() stands in for the periodic
  // tick that makes the scrubber read the time again.
  scrubber->refresh();
  EXPECT_EQ(scrubber->elapsedLabel()->text(), u"0:03"_s);
  EXPECT_EQ(scrubber->remainingLabel()->text(), u"--:--"_s);
  EXPECT_FALSE(scrubber->slider()->isEnabled());
  // A radio group also turns off Previous and the play modes, not only the slider.
  EXPECT_FALSE(named(&bar, u"Previous"_s)->isEnabled());
  EXPECT_FALSE(bar.findChild<PlayModeButtons*>()->isEnabled());
}

TEST_F(PlaybackViewsTest, ADragSendsOneSeekWhenReleasedAndDeltasDoNotMoveTheHandle) {
  startWithFixture();
  changeDen([&](Group& g) {
    g.nowPlaying->durationMs = 180000;
    g.positionMs = 10000;
    g.positionSampledAtMs = nowMs();
  });
  PlayerBar bar(*model, *settings);
  auto* slider = named<QSlider>(&bar, u"Position"_s);
  auto* scrubber = bar.findChild<Scrubber*>();
  ASSERT_NE(slider, nullptr);

  // Holding the slider down and setting values imitates a drag without mouse events. The labels
  // follow the held value: at 90000 of 180000 ms both sides read 1:30.
  slider->setSliderDown(true);
  slider->setValue(45000);
  slider->setValue(90000);
  EXPECT_EQ(scrubber->elapsedLabel()->text(), u"1:30"_s);
  EXPECT_EQ(scrubber->remainingLabel()->text(), u"-1:30"_s);

  // A delta and a tick while the user holds the handle.
  changeDen([&](Group& g) { g.positionMs = 150000; });
  time->setWall(time->wallNow() + 1s);
  scrubber->refresh();
  // The group now says 150000 ms and a second has passed, yet the handle must stay at 90000.
  // Otherwise a report from the core would pull it out of the user's hand.
  EXPECT_EQ(slider->value(), 90000);
  EXPECT_EQ(scrubber->elapsedLabel()->text(), u"1:30"_s);
  EXPECT_EQ(core->callCount("seek"), 0U) << "nothing is sent while dragging";

  slider->setSliderDown(false);
  ASSERT_TRUE(core->waitForCallCount("seek", 1));
  // Waiting for the first seek is not enough to prove there is only one; settling afterwards gives
  // a second one time to show up before the count.
  settle();
  const auto seeks = core->callsTo("seek");
  ASSERT_EQ(seeks.size(), 1U);
  EXPECT_EQ(seeks[0].argument<std::string>(0), "p-den");
  EXPECT_EQ(seeks[0].argument<uint64_t>(1), 90000U);
  // Once the drag value is cleared, the position shown comes from the group again instead of from
  // the finished drag.
  EXPECT_FALSE(scrubber->dragValue().has_value());
}

// Wheel notches over `target`, sent as the window system would (positive: away from the user).
void wheel(QWidget* target, int notches) {
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  // The angle is in eighths of a degree, and one notch of a usual mouse wheel is 120, so -3
  // notches send -360. The pixel delta is left empty, as for a wheel without fine scrolling.
  QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // sendEvent delivers before it returns, so the event can live on the stack. A wheel event the
  // target ignores goes on to its parents, which is how a surrounding scroll area gets it.
  QApplication::sendEvent(target, &event);
}

TEST_F(PlaybackViewsTest, ScrubberSendsOneSeekPerGestureWithStepsAPersonMeans) {
  startWithFixture();
  PlayerBar bar(*model, *settings);
  // A narrow bar hides the scrubber, so the bar is made wide before any wheel or key event is sent
  // to its slider.
  bar.resize(1400, bar.sizeHint().height());
  bar.show();
  auto* scrubber = bar.findChild<Scrubber*>();
  QSlider* slider = scrubber->slider();
  const auto key = [&](Qt::Key k) { QTest::keyClick(slider, k); };
  // A notch or an arrow key moves 5 s and a page key 30 s. Five notches give 60000 + 25000 =
  // 85000; Right and Page Up together give 60000 + 35000 = 95000. Twenty steps back would be 100 s
  // from a position of 60 s, so the result must stop at 0 and not go below it.
  const struct {
    const char* name;
    std::function<void()> gesture;
    std::optional<uint64_t> seekTo;  // none: no seek at all
  } cases[] = {
      {"five wheel notches",
       [&] {
         for (int i = 0; i < 5; ++i)
           wheel(slider, 1);
       },
       60000 + 25000},
      {"three steps back",
       [&] {
         key(Qt::Key_Left);
         key(Qt::Key_Left);
         key(Qt::Key_Down);
       },
       60000 - 15000},
      {"right then page up",
       [&] {
         key(Qt::Key_Right);
         key(Qt::Key_PageUp);
       },
       60000 + 35000},
      {"home", [&] { key(Qt::Key_Home); }, 0},
      {"end cuts nothing off", [&] { key(Qt::Key_End); }, std::nullopt},
      {"back past the start",
       [&] {
         for (int i = 0; i < 20; ++i)
           key(Qt::Key_Left);
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from 60000 ms, because the seek of the case before may have moved the
    // position. Paused, the position does not run on during the gesture.
    changeDen([&](Group& g) {
      g.nowPlaying->durationMs = 180000;
      g.positionMs = 60000;
      g.positionSampledAtMs = nowMs();
      g.transport = TransportState::pausedPlayback;
    });
    // The core's record of calls grows over all the cases, so each case counts from where the last
    // one ended.
    const size_t before = core->callCount("seek");
    c.gesture();
    // Only real time passes here. The clock the scrubber waits on has not been advanced, so the
    // gesture still counts as going on.
    settle(20ms);
    EXPECT_EQ(core->callCount("seek"), before) << "nothing while the gesture goes on";
    // Advancing by the settle time ends the gesture: several steps become one seek to the last
    // value instead of a seek for each step.
    time->advance(Scrubber::kSettle);
    // End must not send a seek to the end of the track, so this case checks that the count stays
    // the same after the wait.
    if (!c.seekTo) {
      settle();
      EXPECT_EQ(core->callCount("seek"), before);
      continue;
    }
    // With the event loop running, so that the previous seek's completion frees the seek lane.
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (core->callCount("seek") < before + 1 && std::chrono::steady_clock::now() < limit) {
      settle(5ms);
    }
    ASSERT_EQ(core->callCount("seek"), before + 1);
    // A further wait after the first new seek would let a second one arrive and fail the next
    // assertion.
    settle(20ms);
    const auto seeks = core->callsTo("seek");
    ASSERT_EQ(seeks.size(), before + 1);
    EXPECT_EQ(seeks.back().argument<uint64_t>(1), *c.seekTo);
  }
}

TEST_F(PlaybackViewsTest, APressOnTheGrooveJumpsThereAndSeeksOnceWhenLetGo) {
  startWithFixture();
  changeDen([&](Group& g) {
    g.nowPlaying->durationMs = 180000;
    g.positionMs = 10000;
    g.positionSampledAtMs = nowMs();
  });
  PlayerBar bar(*model, *settings);
  bar.resize(1400, bar.sizeHint().height());
  bar.show();
  QSlider* slider = bar.findChild<Scrubber*>()->slider();
  const QPoint twoThirds(slider->width() * 2 / 3, slider->height() / 2);
  QTest::mousePress(slider, Qt::LeftButton, {}, twoThirds);
  // Held on the groove: the handle stays where the press put it, nothing repeats.
  time->advance(2s);
  settle(100ms);
  // Two thirds of 180000 ms is 120000. The margin of 180000 / 20 = 9000 ms leaves room for the
  // handle's width and the ends of the groove, which keep pixels and values from matching exactly.
  EXPECT_NEAR(slider->value(), 120000, 180000 / 20);
  EXPECT_EQ(core->callCount("seek"), 0U);
  QTest::mouseMove(slider, QPoint(slider->width() / 3, slider->height() / 2));
  // The button is let go at one third of the width, so the seek must be near 60000. The press and
  // the move after it belong to one gesture, and the first jump to 120000 must never be sent.
  QTest::mouseRelease(slider, Qt::LeftButton, {},
                      QPoint(slider->width() / 3, slider->height() / 2));
  ASSERT_TRUE(core->waitForCallCount("seek", 1));
  settle();
  const auto seeks = core->callsTo("seek");
  ASSERT_EQ(seeks.size(), 1U);
  EXPECT_NEAR(static_cast<double>(seeks[0].argument<uint64_t>(1)), 60000.0, 180000.0 / 20);
}

TEST_F(PlaybackViewsTest, TheWheelOverASliderInAScrollingListScrollsTheList) {
  startWithFixture();
  QScrollArea area;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* row = new PlayerVolumeRow(*model, true, content);
  row->setPlayer(room("p-study", "Study", 18),
                 group("p-study", {"p-study"}, "Study", TransportState::playing));
  column->addWidget(row);
  // The spacing makes the content far taller than the area's 200 pixels, so the list has somewhere
  // to scroll.
  column->addSpacing(2000);
  // The scroll area takes ownership of the content, and with it the layout and the row, so nothing
  // here needs deleting by hand.
  area.setWidget(content);
  area.setWidgetResizable(true);
  area.resize(300, 200);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));

  wheel(row->slider(), -3);
  wheel(row->slider(), -3);
  // A volume command could be held back for a short while, so the clock moves on before the test
  // says that none was sent.
  time->advance(1s);
  settle();
  EXPECT_EQ(row->slider()->value(), 18);
  EXPECT_GT(area.verticalScrollBar()->value(), 0) << "the list scrolled instead";
  EXPECT_EQ(core->callCount("setPlayerVolume"), 0U);

  // A slider the user has put the focus on takes the wheel.
  area.verticalScrollBar()->setValue(0);
  area.activateWindow();
  // A widget reports focus only while its window is active, so the window has to be active before
  // hasFocus() can be true.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
  row->slider()->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(row->slider()->hasFocus());
  wheel(row->slider(), 1);
  EXPECT_GT(row->slider()->value(), 18);
  EXPECT_EQ(area.verticalScrollBar()->value(), 0);
}

TEST_F(PlaybackViewsTest, NarrowingThePlayerBarDropsPlayModesThenTheScrubber) {
  PlayerBar bar(*model, *settings);
  // isVisible() is true only when the parents are shown too, so without this the checks below
  // would see every control as hidden.
  bar.show();
  // The width is measured while everything is in the row, so the limit follows the fonts and style
  // of the machine. At exactly this width the full row stays; one pixel less drops the play modes.
  const int full = bar.sizeHint().width();
  const struct {
    const char* name;
    int width;
    PlayerBar::Layout layout;
  } cases[] = {
      {"wide", full + 200, PlayerBar::Layout::full},
      {"exactly the full row", full, PlayerBar::Layout::full},
      {"one pixel less", full - 1, PlayerBar::Layout::withoutPlayModes},
      {"narrow", 520, PlayerBar::Layout::withoutScrubber},
      {"wide again", full + 10, PlayerBar::Layout::full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bar.resize(c.width, bar.height());
    EXPECT_EQ(bar.layoutShown(), c.layout);
    EXPECT_EQ(bar.findChild<PlayModeButtons*>()->isVisible(), c.layout == PlayerBar::Layout::full);
    EXPECT_EQ(bar.findChild<Scrubber*>()->isVisible(),
              c.layout != PlayerBar::Layout::withoutScrubber);
    // These controls must stay at every width, because the layouts give up only the play modes and
    // the scrubber.
    for (const QString& always :
         {u"Pause"_s, u"Group volume"_s, u"Show queue"_s, u"Group rooms"_s, u"Sleep timer"_s}) {
      QWidget* control = named(&bar, always);
      ASSERT_NE(control, nullptr) << always.toStdString();
      EXPECT_TRUE(control->isVisible()) << always.toStdString();
    }
  }
}

TEST_F(PlaybackViewsTest, PlayerBarTextsQueueAndRoomsButtons) {
  PlayerBar bar(*model, *settings);
  EXPECT_EQ(bar.findChild<ElidedLabel*>(u"titleLabel"_s)->text(), u"Harvest Moon"_s);
  EXPECT_EQ(bar.findChild<ElidedLabel*>(u"subtitleLabel"_s)->text(), u"The Lanterns"_s);
  // The texts fall back step by step: without an artist the subtitle names the group, and with
  // nothing playing the title does.
  changeDen([](Group& g) { g.nowPlaying->artist.reset(); });
  EXPECT_EQ(bar.findChild<ElidedLabel*>(u"subtitleLabel"_s)->text(), u"Den + 2"_s);
  changeDen([](Group& g) { g.nowPlaying.reset(); });
  EXPECT_EQ(bar.findChild<ElidedLabel*>(u"titleLabel"_s)->text(), u"Den + 2"_s);
  EXPECT_EQ(bar.findChild<ArtworkView*>()->placeholderSymbol(), u"music.note.list"_s);

  model->setShowQueue(true);
  // The name says what a press will do, so the button is found as "Hide queue" while the queue
  // shows and reads "Show queue" after the click.
  auto* queue = named<QToolButton>(&bar, u"Hide queue"_s);
  ASSERT_NE(queue, nullptr);
  EXPECT_TRUE(queue->toolTip().startsWith(u"Queue ("_s));
  queue->click();
  EXPECT_FALSE(model->showQueue());
  EXPECT_EQ(queue->accessibleName(), u"Show queue"_s);

  // The spy counts change signals, not presses: the second press finds the sheet already asked
  // for, so the count stays at 1.
  QSignalSpy sheet(model.get(), &ombrix::AppModel::showGroupingSheetChanged);
  named<QToolButton>(&bar, u"Group rooms"_s)->click();
  named<QToolButton>(&bar, u"Group rooms"_s)->click();
  EXPECT_TRUE(model->showGroupingSheet());
  EXPECT_EQ(sheet.count(), 1) << "a second press changes nothing";
}

TEST_F(PlaybackViewsTest, TransportAndRepeatFollowTheGroup) {
  // A transitioning group counts as playing, so its button offers Pause; stopped and paused groups
  // both offer Play.
  const struct {
    TransportState transport;
    RepeatMode repeat;
    QString playPause;
    QString repeatTip;
  } cases[] = {
      {TransportState::transitioning, RepeatMode::all, u"Pause"_s, u"Repeat: All"_s},
      {TransportState::stopped, RepeatMode::one, u"Play"_s, u"Repeat: One"_s},
      {TransportState::pausedPlayback, RepeatMode::off, u"Play"_s, u"Repeat: Off"_s},
  };
  // The same widgets serve every case, so setGroup() must replace all that the previous group left
  // behind.
  TransportButtons transport(*model, false);
  PlayModeButtons modes(*model, true);
  for (const auto& c : cases) {
    Group g = twoHouseholds()[0].groups[0];
    g.transport = c.transport;
    g.playMode.repeat = c.repeat;
    transport.setGroup(g);
    modes.setGroup(g);
    EXPECT_EQ(transport.playPauseButton()->accessibleName(), c.playPause);
    EXPECT_EQ(modes.repeatButton()->toolTip(), c.repeatTip);
    EXPECT_TRUE(transport.playPauseButton()->isEnabled());
  }
}

TEST_F(PlaybackViewsTest, PlayerVolumeRowStates) {
  model->setPendingPlayers({"p-hall"});
  const Group single = group("p-den", {"p-den"}, "Den", TransportState::playing);
  const Group pair = group("p-den", {"p-den", "p-hall"}, "Den + 1", TransportState::playing);
  Player fixed = room("p-den", "Den");
  fixed.capabilities.fixedVolume = true;
  Player offline = room("p-hall", "Hall");
  offline.online = false;
  // The remove button needs a group of more than one, so it is missing only for the room on its
  // own. Fixed volume disables the slider and explains why in a tooltip; an offline room disables
  // it without a tooltip and dims the row instead. Muting stays possible in all three.
  const struct {
    const char* name;
    Player player;
    Group group;
    bool sliderEnabled;
    QString sliderTip;
    bool dimmed;
    bool remove;
    bool pending;
  } cases[] = {
      {"alone", room("p-den", "Den"), single, true, QString(), false, false, false},
      {"fixed volume", fixed, pair, false, u"Fixed volume"_s, false, true, false},
      {"offline and pending", offline, pair, false, QString(), true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerVolumeRow row(*model, false);
    row.setPlayer(c.player, c.group);
    EXPECT_EQ(row.slider()->isEnabled(), c.sliderEnabled);
    EXPECT_EQ(row.slider()->toolTip(), c.sliderTip);
    EXPECT_TRUE(row.muteButton()->isEnabled());
    EXPECT_EQ(row.graphicsEffect() != nullptr, c.dimmed);
    // The row is never shown, so isVisible() would be false for every child. isHidden() tells
    // whether the row itself hid the button.
    EXPECT_EQ(!row.removeButton()->isHidden(), c.remove);
    EXPECT_EQ(!row.pendingIndicator()->isHidden(), c.pending);
  }
  model->setPendingPlayers({});
  PlayerVolumeRow row(*model, false);
  row.setPlayer(offline, pair);
  // Only the model changes here and setPlayer() is not called again, so the row must follow the
  // pending set by itself, both on and off.
  model->setPendingPlayers({"p-hall"});
  EXPECT_FALSE(row.pendingIndicator()->isHidden());
  model->setPendingPlayers({});
  EXPECT_TRUE(row.pendingIndicator()->isHidden());
}

TEST_F(PlaybackViewsTest, ArtworkLoadsTheBucketOfItsSize) {
  // The numbers fit twice the size, rounded up to the next bucket: 48 gives 96 and stays there,
  // 48.5 gives 97 and moves to 256, and 300 gives 600 and takes 640.
  const struct {
    double size;
    QString identity;
  } cases[] = {{44, u"art#96"_s},
               {48, u"art#96"_s},
               {48.5, u"art#256"_s},
               {120, u"art#256"_s},
               {300, u"art#640"_s}};
  for (const auto& c : cases) {
    ArtworkView art(*model, c.size, 6);
    art.setArt(std::string("art"), SourceKind::radio);
    art.show();
    EXPECT_EQ(art.loadIdentity(), c.identity) << c.size;
    EXPECT_EQ(art.placeholderSymbol(), u"dot.radiowaves.left.and.right"_s);
    // A symbol set by hand replaces the one chosen from the source kind.
    art.setSymbol(u"star"_s);
    EXPECT_EQ(art.placeholderSymbol(), u"star"_s);
  }
  ArtworkView art(*model, 44, 6);
  art.setArt(std::string("art"), SourceKind::queue);
  EXPECT_FALSE(art.showsImage());
  // The key must name the same bucket the view asked for: 44 falls in 96. The view then picks up
  // the image without another setArt().
  model->setArtImages({{ombrix::artImageKey(96, u"art"_s), QImage(8, 8, QImage::Format_RGB32)}});
  EXPECT_TRUE(art.showsImage());
}

// The model drops its images when its cache is full (or internet art is turned off): a view that
// showed one asks for it again, as the sidebar's group thumbnail and the player bar do.
TEST_F(PlaybackViewsTest, ArtworkAsksAgainWhenTheModelDropsItsImage) {
  startCore();
  const QByteArray png = artfixtures::encoded(artfixtures::noise({20, 20}), "png");
  core->setResult("fetchArt", std::vector<uint8_t>(png.begin(), png.end()));
  const auto showsWithin = [](const ArtworkView& art) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!art.showsImage() && std::chrono::steady_clock::now() < end) {
      // Events are processed in the loop because the fetched image reaches the view through the
      // event loop.
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return art.showsImage();
  };

  ArtworkView art(*model, 44, 6);
  art.setArt(std::string("http://10.0.0.2:1400/getaa?u=cover"), SourceKind::queue);
  art.show();
  ASSERT_TRUE(showsWithin(art));
  EXPECT_EQ(core->callCount("fetchArt"), 1U);

  model->setArtImages({});
  ASSERT_TRUE(showsWithin(art));
  // Exactly one more fetch shows that the view asked again after the drop, and asked only once.
  EXPECT_EQ(core->callCount("fetchArt"), 2U);

  // An image this view never had is left to the load it started.
  ArtworkView other(*model, 44, 6);
  other.show();
  // Both views see the images go, but `other` was given no art, so only `art` fetches and the
  // count rises from 2 to 3.
  model->setArtImages({});
  ASSERT_TRUE(showsWithin(art));
  EXPECT_EQ(core->callCount("fetchArt"), 3U);
}

TEST_F(PlaybackViewsTest, SleepPromptAcceptsWholeMinutesFromOneToADay) {
  // The largest value accepted is 1439, one minute short of 24 hours. Spaces and tabs around the
  // number are trimmed, but a newline is not, and digits of other scripts are refused. 4294967296
  // is 2 to the power 32 and would become 0 if it were cut to 32 bits; the longer number does not
  // fit 64 bits either.
  const struct {
    QString text;
    std::optional<uint32_t> minutes;
  } cases[] = {
      {u"90"_s, 90U},   {u" \t90 \t"_s, 90U},  {u"+90"_s, 90U},
      {u"0090"_s, 90U}, {u"1"_s, 1U},          {u"1439"_s, 1439U},
      {u"1440"_s, {}},  {u"0"_s, {}},          {u""_s, {}},
      {u"  "_s, {}},    {u"+"_s, {}},          {u"++90"_s, {}},
      {u"-5"_s, {}},    {u"1.5"_s, {}},        {u"ten"_s, {}},
      {u"9 0"_s, {}},   {u"4294967296"_s, {}}, {u"99999999999999999999"_s, {}},
      {u"\n90"_s, {}},  {u"٩٠"_s, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseSleepMinutes(c.text), c.minutes) << c.text.toStdString();
  }
}

TEST_F(PlaybackViewsTest, SleepTimerButtonCountsDownAndItsMenuOffersOff) {
  SleepTimerButton button(*model);
  // What a screen reader reads of the button's state.
  const auto state = [&] {
    return QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Description);
  };
  Group g = twoHouseholds()[0].groups[0];
  button.setGroup(g);
  EXPECT_EQ(button.toolTip(), u"Sleep timer"_s);
  EXPECT_EQ(state(), u"Off"_s);
  EXPECT_TRUE(button.countdown().isEmpty());
  // The menu is made without a parent, so the caller owns it and has to delete it.
  std::unique_ptr<QMenu> menu(button.createMenu(nullptr));
  // With no timer running there is nothing to turn off, so "Off" and its separator are missing.
  EXPECT_EQ(entries(menu.get()), (QStringList{u"15 minutes"_s, u"30 minutes"_s, u"45 minutes"_s,
                                              u"60 minutes"_s, u"90 minutes"_s, u"Custom…"_s}));

  g.sleepTimerRemainingS = 30 * 60;
  g.sleepTimerSampledAtMs = nowMs();
  button.setGroup(g);
  EXPECT_EQ(button.countdown(), u"30:00"_s);
  // 1800 s less the one second that has passed is 1799 s, shown as 29:59. The countdown comes from
  // the sample and the clock, so no new group is needed, only a refresh().
  time->setWall(time->wallNow() + 1s);
  button.refresh();
  EXPECT_EQ(button.countdown(), u"29:59"_s);
  EXPECT_EQ(button.toolTip(), u"Sleep timer: 29:59 left"_s);
  // Read in whole minutes, rounded up.
  EXPECT_EQ(state(), u"30 minutes left"_s);
  menu.reset(button.createMenu(nullptr));
  EXPECT_EQ(entries(menu.get()).mid(0, 3), (QStringList{u"Off"_s, u"-"_s, u"15 minutes"_s}));

  g.sleepTimerRemainingS = 2 * 3600;
  g.sleepTimerSampledAtMs = nowMs();
  button.setGroup(g);
  // From an hour up the countdown gains an hours field: 7200 s reads 2:00:00, not 120:00.
  EXPECT_EQ(button.countdown(), u"2:00:00"_s);
  EXPECT_EQ(state(), u"2 hours left"_s);
}

TEST_F(PlaybackViewsTest, InputsMenuListsLineInsThenTvs) {
  auto households = twoHouseholds();
  households[0].players[1].capabilities.lineIn = true;   // Hall
  households[0].players[3].capabilities.lineIn = true;   // Study, another group
  households[0].players[2].capabilities.tvInput = true;  // Kitchen
  const Group den = households[0].groups[0];
  const struct {
    const char* name;
    bool lineIns;
    bool tvs;
    QStringList entries;
  } cases[] = {
      {"both", true, true, {u"Line-In: Hall"_s, u"Line-In: Study"_s, u"-"_s, u"TV: Kitchen"_s}},
      {"only TV", false, true, {u"TV: Kitchen"_s}},
      {"none", false, false, {u"No line-in or TV inputs"_s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case masks a fresh copy, since capabilities cleared for one case would otherwise be
    // missing in the next.
    auto h = households;
    for (Player& p : h[0].players) {
      p.capabilities.lineIn = p.capabilities.lineIn && c.lineIns;
      p.capabilities.tvInput = p.capabilities.tvInput && c.tvs;
    }
    model->setHouseholds(h);
    QMenu menu;
    InputsMenu::fill(&menu, *model, den);
    EXPECT_EQ(entries(&menu), c.entries);
    // With no inputs the menu still holds one entry, disabled, which explains why there is nothing
    // to choose. A real input is enabled.
    EXPECT_EQ(menu.actions().last()->isEnabled(), c.lineIns || c.tvs);
  }
}

TEST_F(PlaybackViewsTest, NowPlayingTextsSourceAndRooms) {
  NowPlayingView view(*model, *settings);
  auto label = [&](const char* name) {
    return view.findChild<ClampedLabel*>(QString::fromLatin1(name));
  };
  auto title = [&] { return view.findChild<ClampedLabel*>(u"titleLabel"_s)->text(); };
  EXPECT_EQ(view.navigationTitle(), u"Den + 2"_s);
  EXPECT_FALSE(view.showRoomVolumes());
  EXPECT_EQ(named(&view, u"Source: Queue"_s) != nullptr, true);

  changeDen([](Group& g) {
    g.nowPlaying->artist.reset();
    g.displayName = "Den + 1";
    // The member p-gone matches no player in the household, so it must be left out of the room
    // rows and not leave an empty one.
    g.memberIds = {"p-den", "p-gone", "p-kitchen"};
  });
  EXPECT_EQ(title(), u"Harvest Moon"_s);
  EXPECT_TRUE(label("artistLabel")->isHidden());
  EXPECT_FALSE(label("albumLabel")->isHidden());
  EXPECT_EQ(view.navigationTitle(), u"Den + 1"_s);

  // "Room volumes" reads as collapsed, and as expanded once a screen reader has pressed it; its
  // name says what pressing it does.
  QAccessibleInterface* disclosure = QAccessible::queryAccessibleInterface(
      view.findChild<QToolButton*>(u"roomVolumesToolButton"_s));
  EXPECT_EQ(disclosure->text(QAccessible::Name), u"Show room volumes"_s);
  EXPECT_TRUE(disclosure->state().expandable);
  EXPECT_TRUE(disclosure->state().collapsed);
  EXPECT_FALSE(disclosure->state().expanded);
  // Pressing through the accessibility action takes the path a screen reader uses, so it tests
  // more than a plain click would.
  disclosure->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(view.showRoomVolumes());
  EXPECT_TRUE(disclosure->state().expanded);
  EXPECT_FALSE(disclosure->state().collapsed);
  EXPECT_EQ(disclosure->text(QAccessible::Name), u"Hide room volumes"_s);
  QStringList rooms;
  for (PlayerVolumeRow* row : view.roomRows()) {
    rooms.append(row->nameLabel()->text());
  }
  EXPECT_EQ(rooms, (QStringList{u"Den"_s, u"Kitchen"_s}));
  PlayerVolumeRow* kitchen = view.roomRows()[1];
  changeDen([](Group& g) { g.groupVolume = 12; });
  // The pointer must be the same after a volume change: a row built anew would lose a drag or the
  // keyboard focus.
  EXPECT_EQ(view.roomRows()[1], kitchen) << "rows are updated in place";

  model->setSelectedCoordinatorId(std::string("p-office"));
  EXPECT_EQ(title(), u"Morning Jazz"_s);
  EXPECT_EQ(label("stationLabel")->text(), u"Radio Meridian"_s);
  EXPECT_NE(named(&view, u"Source: Radio"_s), nullptr);
  // A station named like the title would only show the same words twice, so its label is hidden.
  model->modifyHouseholds([](auto& h) { h[1].groups[0].nowPlaying->station = "Morning Jazz"; });
  EXPECT_TRUE(label("stationLabel")->isHidden());
  model->setSelectedCoordinatorId(std::string("p-study"));
  EXPECT_EQ(title(), u"Nothing playing"_s);
  EXPECT_TRUE(label("albumLabel")->isHidden());

  // The numbers fit 38 percent of the height, held between 120 and 300: 500 gives 190, 250 would
  // give 95 and is raised to 120, and 1000 would give 380 and is cut to 300.
  const struct {
    double height;
    double side;
  } sides[] = {{500, 190}, {250, 120}, {1000, 300}};
  for (const auto& s : sides) {
    EXPECT_DOUBLE_EQ(NowPlayingView::artworkSide(s.height), s.side);
  }
}

TEST_F(PlaybackViewsTest, OutsideNamesShowLiterally) {
  // The name holds both tags and an ampersand, because Qt may read the first as rich text and the
  // second as a shortcut mark.
  const std::string name = "<b>Den & Hall</b>";
  const QString literal = QString::fromStdString(name);
  auto households = twoHouseholds();
  households[0].players[0].roomName = name;
  households[0].players[0].capabilities.lineIn = true;
  households[0].groups[0].displayName = name;
  households[0].groups[0].nowPlaying->title = name;
  model->setHouseholds(households);

  PlayerBar bar(*model, *settings);
  EXPECT_EQ(bar.findChild<ElidedLabel*>(u"titleLabel"_s)->text(), literal);

  NowPlayingView view(*model, *settings);
  view.setShowRoomVolumes(true);
  EXPECT_EQ(view.findChild<ClampedLabel*>(u"titleLabel"_s)->text(), literal);
  EXPECT_EQ(view.navigationTitle(), literal);
  // value(0) gives null for an empty list, so missing rows fail the assertion below instead of
  // crashing the test.
  PlayerVolumeRow* row = view.roomRows().value(0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->nameLabel()->text(), literal);
  // Qt tooltips accept rich text, so the tooltip needs its own form of the name, while the label
  // holds the name unchanged.
  EXPECT_EQ(row->muteButton()->toolTip(), OutsideText::forTooltip(u"Mute "_s + literal));
  // A screen reader reads the words of the tooltip, not its markup.
  EXPECT_EQ(
      QAccessible::queryAccessibleInterface(row->muteButton())->text(QAccessible::Description),
      u"Mute "_s + literal);
  EXPECT_EQ(row->slider()->accessibleName(), literal + u" volume"_s);

  QMenu menu;
  InputsMenu::fill(&menu, *model, households[0].groups[0]);
  // In a menu a single ampersand marks a shortcut key and disappears, so it has to be doubled to
  // show as one. The tags need no change, as menu text is plain.
  EXPECT_EQ(menu.actions().value(0)->text(), u"Line-In: <b>Den && Hall</b>"_s);
}

}  // namespace
}  // namespace viewtest

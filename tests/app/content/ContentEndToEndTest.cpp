// The queue and alarm screens over the real core and the speaker simulator on loopback: a row
// dropped in a new place, a row removed and the queue cleared change the simulated speaker's
// queue; an alarm switched off and an alarm created show up in the simulator's alarm list.

#include <QCheckBox>
#include <QComboBox>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimeEdit>
#include <QToolButton>

#include <chrono>
#include <string>
#include <vector>

#include "ContentFixture.h"
#include "content/AlarmEditor.h"
#include "content/AlarmRow.h"
#include "content/AlarmsView.h"
#include "content/QueueListModel.h"
#include "content/QueueView.h"
#include "content/ToggleSwitch.h"
#include "model/AppModel.h"
#include "shell/AppSettings.h"
#include "shell/platform/DefaultsStore.h"
#include "sim/sim.h"

using namespace Qt::StringLiterals;

namespace contenttest {
namespace {

namespace sim = wexo_sim;

// Drives real QueueView and AlarmsView widgets against an AppModel whose core talks to a simulated
// household, and judges the outcome mainly by the simulator's own state. SetUp fills the simulator
// before the core starts and waits for the Living Room group; each test then waits for its view to
// load, edits through the view's controls and polls the simulator until the change shows. Steps
// within a test build on the state the earlier ones left. The core is pointed at one given address
// with SSDP disabled, so it depends on no discovery.
ombrix::CoreConfig speakerConfig(const std::string& address) {
  return ombrix::CoreConfig{.cacheDir = "",
                            .manualIps = {address},
                            .preferredInterface = std::nullopt,
                            .disableSsdp = true,
                            .enableS1Experimental = false,
                            .forcePolling = false,
                            .commandTimeoutMs = 2000,
                            .internetArt = false};
}

// Reads the simulator's state afresh on each call, so a polling predicate sees edits as they land.
// Titles keep queue order, so comparing the vectors checks position as well as content.
std::vector<std::string> queueTitles(const sim::Speaker& speaker) {
  std::vector<std::string> titles;
  for (const sim::Item& item : speaker.state().queue) {
    titles.push_back(item.title);
  }
  return titles;
}

class ContentEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    living.set_queue({sim::track("One"), sim::track("Two"), sim::track("Three"), sim::track("Four"),
                      sim::track("Five")});
    sim::Alarm wake;
    wake.start_time = "06:30:00";
    wake.room_uuid = living.uuid();
    speakers.set_alarms({wake});
    model.startCore(speakerConfig(living.address()));
    // A failed ASSERT in SetUp makes the test body be skipped, so the tests can rely on the group
    // being there.
    ASSERT_TRUE(waitUntil([&] { return model.hasCore() && model.group(living.uuid()); }, 20s))
        << "the Living Room group never arrived";
    model.setSelectedCoordinatorId(living.uuid());
  }
  // Queries still under way finish and deliver while the application object lives.
  void TearDown() override {
    ombrix::coreQueryPool()->waitForDone(20000);
    // The predicate never holds, so this simply runs the event loop for 20 ms and delivers what
    // the finished queries posted. It has to come after the pool is idle and before the core
    // stops.
    waitUntil([] { return false; }, 20ms);
    model.stopCore();
  }

  // Declaration order matters: living refers into speakers, store uses a path in dir, and settings
  // uses store. Destruction runs in reverse, so each goes before what it depends on.
  sim::Sim speakers{sim::Household::three_rooms()};
  sim::Speaker& living = speakers.speaker("Living Room");
  ombrix::AppModel model;
  QTemporaryDir dir;
  ombrix::DefaultsStore store{dir.filePath(u"settings.json"_s)};
  ombrix::AppSettings settings{store};
};

TEST_F(ContentEndToEndTest, QueueEditsReachTheSpeaker) {
  settings.setConfirmClearQueue(false);
  QueueView view(model, settings, living.uuid());
  view.resize(340, 500);
  view.show();
  ASSERT_TRUE(waitUntil([&] { return view.rowCount() == 5; }, 20s));

  // "One" dropped below "Three".
  std::unique_ptr<QMimeData> dragged(view.rows()->mimeData({view.rows()->index(0)}));
  // Row 3 is the gap before "Four", counted while "One" is still at row 0. With "One" taken out,
  // "Two" and "Three" move up and it lands at index 2.
  view.rows()->dropMimeData(dragged.get(), Qt::MoveAction, 3, 0, {});
  EXPECT_TRUE(waitUntil(
      [&] {
        return queueTitles(living) ==
               std::vector<std::string>{"Two", "Three", "One", "Four", "Five"};
      },
      20s))
      << "the move never reached the speaker";

  // Index 3 is "Four" both in the original order and after the move.
  view.setSelection({3});
  QTest::keyClick(view.listView(), Qt::Key_Delete);
  EXPECT_TRUE(waitUntil(
      [&] {
        return queueTitles(living) == std::vector<std::string>{"Two", "Three", "One", "Five"};
      },
      20s))
      << "the removal never reached the speaker";

  view.clearButton()->click();
  EXPECT_TRUE(waitUntil([&] { return queueTitles(living).empty(); }, 20s))
      << "the queue was never cleared";
  // The streamed message is evaluated only when the expectation fails, which is when there is a
  // toast to read.
  EXPECT_FALSE(model.toast()) << model.toast()->message.toStdString();
}

TEST_F(ContentEndToEndTest, AlarmChangesReachTheSpeakers) {
  AlarmsView view(model);
  view.resize(600, 500);
  view.show();
  ASSERT_TRUE(waitUntil([&] { return view.alarms() && view.alarms()->size() == 1; }, 20s));
  // The row widgets are waited for separately from the list, because front() below needs at least
  // one.
  ASSERT_TRUE(waitUntil([&] { return !view.findChildren<AlarmRow*>().isEmpty(); }));
  view.findChildren<AlarmRow*>().front()->toggle()->click();
  EXPECT_TRUE(waitUntil(
      [&] {
        // A copy of the list is taken for each check, and its size is tested before front() is
        // used.
        const auto alarms = speakers.shared().alarms;
        return alarms.size() == 1 && !alarms.front().enabled;
      },
      20s))
      << "the alarm was never switched off";

  view.newAlarm();
  ASSERT_NE(view.editor(), nullptr);
  AlarmEditor* editor = view.editor();
  // Only the time is set here, so the room check below passes only if the editor starts out on the
  // Living Room, which SetUp selected.
  editor->timeEdit()->setTime(QTime(5, 40));
  editor->saveButton()->click();
  EXPECT_TRUE(waitUntil([&] { return speakers.shared().alarms.size() == 2; }, 20s))
      << "the new alarm never arrived";
  const auto alarms = speakers.shared().alarms;
  ASSERT_EQ(alarms.size(), 2u);
  EXPECT_EQ(alarms.back().start_time, "05:40:00");
  EXPECT_EQ(alarms.back().room_uuid, living.uuid());
  // The editor closes after the list has reloaded with the new alarm.
  EXPECT_TRUE(
      waitUntil([&] { return view.editor() == nullptr && view.alarms()->size() == 2; }, 20s));
  EXPECT_FALSE(model.toast()) << model.toast()->message.toStdString();
}

}  // namespace
}  // namespace contenttest

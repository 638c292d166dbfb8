// Grouping commands over FakeCore and the fake clock: the expectations they record, the member
// list they send, and how each expectation ends (met, refused, timed out, replaced).

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include "CommandFixture.h"

namespace ombrix {
namespace {

using testing::CommandFixture;
using testing::group;
using testing::household;
using testing::settle;
using testing::waitUntil;
using namespace std::chrono_literals;

using Expectations = std::map<std::string, std::string>;
using Ids = AppModel::IdSet;

const QString kTimedOut = QStringLiteral("Grouping didn't take effect. Refreshing…");

// Applies the update straight on the calling thread, past FakeCore and its events, so a test can
// check the model on the next line without waiting.
void updateHousehold(AppModel& m, Household h) {
  m.applyEvent(StateDelta(StateDelta::HouseholdUpdated{std::move(h)}));
}

using AppModelGrouping = CommandFixture;

// B is dropped from A's group while C and D are asked into it. C arrives after 2 s, so B and D are
// left to run into the 5 s deadline, and each brings a toast and a rescan of its own.
TEST_F(AppModelGrouping, UnmovedPlayersTimeOutWithAToastAndOneRescanEach) {
  AppModel& m = startModel();
  m.applySnapshot({household("H", {group("A", {"A", "B"}), group("C", {"C"}), group("D", {"D"})})});

  m.setGroupMembers("A", {"C", "D"});
  // A player left out of the new list is expected to become its own coordinator, hence B -> B; the
  // added ones are expected under A. A itself stays where it is and gets no entry.
  EXPECT_EQ(m.expectations(), (Expectations{{"B", "B"}, {"C", "A"}, {"D", "A"}}));
  EXPECT_EQ(m.pendingPlayers(), (Ids{"B", "C", "D"}));
  ASSERT_TRUE(waitForCommandCalls(1));
  EXPECT_EQ(
      commandCalls().at(0),
      (FakeCall{"setGroupMembers", {std::string("A"), std::vector<std::string>{"A", "C", "D"}}}));

  // Only C shows up where it was expected.
  time->advance(2s);
  // B is still listed under A and D still stands alone, so this update meets C -> A and nothing
  // else.
  Household moved = household("H", {group("A", {"A", "B", "C"}), group("D", {"D"})});
  updateHousehold(m, moved);
  EXPECT_EQ(m.expectations(), (Expectations{{"B", "B"}, {"D", "A"}}));

  // Created after the update, so it counts the timeouts alone. The clock stands at 2 s: 3 s less 1
  // ms must stay silent, and the last millisecond completes the 5 s.
  QSignalSpy toasts(&m, &AppModel::toastChanged);
  time->advance(3s - 1ms);
  EXPECT_EQ(toasts.count(), 0);
  time->advance(1ms);
  EXPECT_EQ(toasts.count(), 2);
  ASSERT_TRUE(m.toast().has_value());
  EXPECT_EQ(m.toast()->message, kTimedOut);
  EXPECT_TRUE(m.expectations().empty());
  EXPECT_TRUE(m.pendingPlayers().empty());
  ASSERT_TRUE(core->waitForCallCount("rescan", 2));
  // Two calls having arrived doesn't rule out a third; settling gives it time to show before the
  // exact count.
  settle();
  EXPECT_EQ(core->callCount("rescan"), 2u);
}

TEST_F(AppModelGrouping, WithoutACoreATimeoutShowsTheToastButRescansNothing) {
  AppModel& m = makeModel();
  m.addExpectation("B", "A");
  time->advance(5s);
  ASSERT_TRUE(m.toast().has_value());
  EXPECT_EQ(m.toast()->message, kTimedOut);
  EXPECT_TRUE(m.pendingPlayers().empty());
  settle();
  EXPECT_EQ(core->callCount("rescan"), 0u);
}

TEST_F(AppModelGrouping, SetGroupMembersSendsTheCoordinatorFirstThenTheRestSorted) {
  struct Case {
    const char* name;
    std::vector<Group> groups;
    std::string coordinator;
    Ids requested;
    std::vector<std::string> sent;
    Expectations expected;
  };
  // The coordinator leads the sent list even where another id sorts before it: in the first case B
  // goes ahead of A.
  const std::vector<Case> cases = {
      {"others sorted after the coordinator",
       {group("B", {"B"}), group("C", {"C"}), group("A", {"A"})},
       "B",
       {"C", "A"},
       {"B", "A", "C"},
       {{"A", "B"}, {"C", "B"}}},
      {"ungroup: every other member stands alone",
       {group("A", {"A", "B", "C"})},
       "A",
       {},
       {"A"},
       {{"B", "B"}, {"C", "C"}}},
      {"the current members: no expectation, still one call",
       {group("A", {"A", "B"})},
       "A",
       {"B"},
       {"A", "B"},
       {}},
      {"the coordinator listed among the members",
       {group("A", {"A", "C"}), group("Z", {"Z"}), group("M", {"M"})},
       "A",
       {"Z", "A", "M"},
       {"A", "M", "Z"},
       {{"C", "C"}, {"M", "A"}, {"Z", "A"}}},
  };
  AppModel& m = startModel();
  // Counts over the whole table: one model and one core serve all cases, so calls add up and a
  // case reads its own with back().
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.applySnapshot({household("H", c.groups)});
    m.setGroupMembers(c.coordinator, c.requested);
    EXPECT_EQ(m.expectations(), c.expected);
    ASSERT_TRUE(waitForCommandCalls(++sent));
    EXPECT_EQ(commandCalls().back(), (FakeCall{"setGroupMembers", {c.coordinator, c.sent}}));
    // Handing the model its own pending set to clear must not trip over the set it empties.
    m.clearExpectations(m.pendingPlayers());
    // An entry left here would turn up in the next case, which compares the whole map.
    EXPECT_TRUE(m.pendingPlayers().empty());
    EXPECT_TRUE(m.expectations().empty());
  }
}

TEST_F(AppModelGrouping, CommandsWithNothingToChangeRecordNothingAndSendNothing) {
  AppModel& m = startModel();
  m.applySnapshot({household("H", {group("A", {"A", "B"}), group("C", {"C"})})});
  // Watches from after the snapshot, so a count of 0 means that none of the five commands touched
  // the pending set, even briefly.
  QSignalSpy pending(&m, &AppModel::pendingPlayersChanged);

  m.join("A", "A");  // the target's own coordinator
  m.join("B", "A");  // already in the target group
  m.leave("C");      // stands alone
  m.leave("X");      // unknown
  m.setGroupMembers("X", {"A"});
  EXPECT_EQ(pending.count(), 0);
  EXPECT_TRUE(m.expectations().empty());

  // Jobs run in order: once this one is in, any earlier one would be too.
  m.join("C", "A");
  EXPECT_EQ(m.expectations(), (Expectations{{"C", "A"}}));
  ASSERT_TRUE(waitForCommandCalls(1));
  m.leave("B");
  EXPECT_EQ(m.expectations(), (Expectations{{"B", "B"}, {"C", "A"}}));
  ASSERT_TRUE(waitForCommandCalls(2));
  settle();
  EXPECT_EQ(commandCalls(), (std::vector<FakeCall>{{"join", {std::string("C"), std::string("A")}},
                                                   {"leave", {std::string("B")}}}));
}

TEST_F(AppModelGrouping, ARefusedCommandClearsItsPlayersBeforeTheToast) {
  struct Case {
    const char* name;
    std::function<void(AppModel&)> command;
    // Includes E, whose expectation is recorded before the table runs. setGroupMembers on A with
    // {C} also marks B, which the new list leaves out.
    Ids pendingAfterCommand;
  };
  const std::vector<Case> cases = {
      {"join", [](AppModel& m) { m.join("C", "A"); }, {"C", "E"}},
      {"leave", [](AppModel& m) { m.leave("B"); }, {"B", "E"}},
      {"setGroupMembers", [](AppModel& m) { m.setGroupMembers("A", {"C"}); }, {"B", "C", "E"}},
  };
  AppModel& m = startModel();
  m.applySnapshot({household("H", {group("A", {"A", "B"}), group("C", {"C"}), group("E", {"E"})})});
  for (const char* method : {"join", "leave", "setGroupMembers"}) {
    core->setError(method, WexoError(WexoError::Timeout{}));
  }
  // An expectation of another command, which the refusals leave alone.
  m.addExpectation("E", "A");
  Ids pendingAtToast;
  // Copies the set while the signal is being emitted. Checking after the wait would not tell
  // whether the players were cleared before the toast or just after it.
  QObject::connect(&m, &AppModel::toastChanged, &m, [&] { pendingAtToast = m.pendingPlayers(); });
  QSignalSpy toasts(&m, &AppModel::toastChanged);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = toasts.count();
    c.command(m);
    EXPECT_EQ(m.pendingPlayers(), c.pendingAfterCommand);
    ASSERT_TRUE(waitUntil([&] { return toasts.count() > before; }));
    EXPECT_EQ(pendingAtToast, (Ids{"E"}));
    EXPECT_EQ(m.expectations(), (Expectations{{"E", "A"}}));
  }
}

TEST_F(AppModelGrouping, AWatchdogActsOnlyOnTheExpectationItWasStartedFor) {
  struct Case {
    const char* name;
    // Runs 3 s after the expectation C -> A was added.
    std::function<void(AppModel&)> atThreeSeconds;
    // Both counts are totals since the case began. 5 s is the deadline of the expectation added at
    // the start, 8 s that of one added at 3 s.
    int toastsAtFiveSeconds;
    int toastsAtEightSeconds;
  };
  // With C -> B set at 3 s, the first watchdog finds another coordinator at 5 s and does nothing,
  // and the second one toasts at 8 s: 0, then 1. With C -> A set again, the first finds its own
  // coordinator and toasts at 5 s, leaving nothing for 8 s: 1, then 1.
  const std::vector<Case> cases = {
      {"met before the deadline",
       [](AppModel& m) {
         updateHousehold(m, household("H", {group("A", {"A", "C"}), group("B", {"B"})}));
       },
       0, 0},
      {"replaced by another coordinator: the old watchdog ends silently",
       [](AppModel& m) { m.addExpectation("C", "B"); }, 0, 1},
      {"renewed with the same coordinator: it ends at the old deadline",
       [](AppModel& m) { m.addExpectation("C", "A"); }, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel& m = startModel();
    m.applySnapshot({household("H", {group("A", {"A"}), group("B", {"B"}), group("C", {"C"})})});
    QSignalSpy toasts(&m, &AppModel::toastChanged);
    m.addExpectation("C", "A");
    time->advance(3s);
    c.atThreeSeconds(m);
    time->advance(2s);
    EXPECT_EQ(toasts.count(), c.toastsAtFiveSeconds);
    time->advance(3s);
    EXPECT_EQ(toasts.count(), c.toastsAtEightSeconds);
    EXPECT_TRUE(m.pendingPlayers().empty());
    ASSERT_TRUE(core->waitForCallCount("rescan", static_cast<size_t>(c.toastsAtEightSeconds)));
    settle();
    EXPECT_EQ(core->callCount("rescan"), static_cast<size_t>(c.toastsAtEightSeconds));
    // The same FakeCore serves the next case: the rescan of the second case would otherwise make
    // the third count 2 instead of 1.
    core->clearCalls();
  }
}

}  // namespace
}  // namespace ombrix

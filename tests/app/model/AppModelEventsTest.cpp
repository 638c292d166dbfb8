// What the model does with the core's events: the order of households, the volume holds, the
// revision counters, the grouping expectations, the selection that follows groups, and the
// library probes.

#include <QSignalSpy>

#include "ModelFixture.h"

namespace ombrix::testing {
namespace {

using namespace std::chrono_literals;

using AppModelEventsTest = ModelFixture;

// Players get ids such as "S2-3-0" and there are no groups, since the order of households depends
// on generation and player count alone.
Household sized(const std::string& id, size_t players, SonosGen generation) {
  Household h;
  h.id = id;
  h.generation = generation;
  for (size_t i = 0; i < players; ++i) {
    h.players.push_back(player(id + "-" + std::to_string(i)));
  }
  return h;
}

std::vector<std::string> ids(const std::vector<Household>& households) {
  std::vector<std::string> out;
  for (const Household& h : households) {
    out.push_back(h.id);
  }
  return out;
}

TEST_F(AppModelEventsTest, SnapshotOrder) {
  const Household s2of3 = sized("S2-3", 3, SonosGen::s2);
  const Household s2of5 = sized("S2-5", 5, SonosGen::s2);
  const Household s1of8 = sized("S1-8", 8, SonosGen::s1);
  // Its generation is unknown and its player count equals that of "S2-3". The last case expects
  // these two to tie, so an unknown generation ranks with S2 and not behind it like S1.
  const Household unknownOf3 = sized("U-3", 3, SonosGen::unknown);
  struct Case {
    const char* name;
    std::vector<Household> first;
    std::vector<Household> second;
    std::vector<std::string> order;
    // The first snapshot always gives one signal. A second adds one only if the sorted result
    // differs, not merely the order in which the core listed the households.
    int signals;  // for both snapshots
  };
  const std::vector<Case> cases = {
      {"supported first, then by player count",
       {s1of8, s2of3, s2of5},
       {},
       {"S2-5", "S2-3", "S1-8"},
       1},
      {"an equal snapshot in another order emits nothing",
       {s1of8, s2of3, s2of5},
       {s2of3, s1of8, s2of5},
       {"S2-5", "S2-3", "S1-8"},
       1},
      {"ties keep the core's order, so swapping them is a change",
       {s2of3, unknownOf3},
       {unknownOf3, s2of3},
       {"U-3", "S2-3"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each case, with the spy attached before the first snapshot, so the count
    // covers exactly this case's snapshots.
    AppModel& model = makeModel();
    QSignalSpy spy(&model, &AppModel::householdsChanged);
    model.applyEvent(c.first);
    // An empty second list means that no second snapshot is sent, not that an empty one is.
    if (!c.second.empty()) {
      model.applyEvent(c.second);
    }
    EXPECT_EQ(ids(model.households()), c.order);
    EXPECT_EQ(spy.count(), c.signals);
  }
}

TEST_F(AppModelEventsTest, HouseholdDeltasKeepTheOrderAndHouseholdRemovedAlwaysNotifies) {
  AppModel& model = makeModel();
  model.applyEvent(std::vector<Household>{sized("small", 2, SonosGen::s2)});
  // The model does not know "big" yet. With 4 players against 2 it goes ahead of "small" instead
  // of being added at the end.
  model.applyEvent(StateDelta(StateDelta::HouseholdUpdated{sized("big", 4, SonosGen::s2)}));
  EXPECT_EQ(ids(model.households()), (std::vector<std::string>{"big", "small"}));
  // Replaced in place, even though it now has more players than "big".
  model.applyEvent(StateDelta(StateDelta::HouseholdUpdated{sized("small", 6, SonosGen::s2)}));
  EXPECT_EQ(ids(model.households()), (std::vector<std::string>{"big", "small"}));
  // The removal of an unknown id changes nothing in the list but still notifies once, so receivers
  // must cope with a notification without a visible difference.
  QSignalSpy spy(&model, &AppModel::householdsChanged);
  model.applyEvent(StateDelta(StateDelta::HouseholdRemoved{"nowhere"}));
  EXPECT_EQ(spy.count(), 1);
  model.applyEvent(StateDelta(StateDelta::HouseholdRemoved{"big"}));
  EXPECT_EQ(ids(model.households()), (std::vector<std::string>{"small"}));
}

TEST_F(AppModelEventsTest, GroupAndPlayerDeltas) {
  AppModel& model = makeModel();
  model.applyEvent(std::vector<Household>{household("H", {group("A", {"A"})})});
  QSignalSpy spy(&model, &AppModel::householdsChanged);
  Player stranger = player("Z", 70);
  model.applyEvent(StateDelta(StateDelta::PlayerUpdated{"H", stranger}));
  // Player A does exist, but in "H". The delta names another household, so it has to be dropped by
  // its household id; finding the player by id alone would wrongly apply it. The group delta below
  // is the same trap.
  model.applyEvent(StateDelta(StateDelta::PlayerUpdated{"other", player("A", 70)}));
  model.applyEvent(StateDelta(StateDelta::GroupUpdated{"other", group("A", {"A"}, 70)}));
  EXPECT_EQ(spy.count(), 0) << "unknown players and households are dropped";
  EXPECT_FALSE(model.player("Z"));
  // An unknown group in a known household is added, whereas an unknown player in a known household
  // was dropped above.
  model.applyEvent(StateDelta(StateDelta::GroupUpdated{"H", group("B", {"B"})}));
  ASSERT_EQ(model.households()[0].groups.size(), 2U);
  EXPECT_EQ(model.households()[0].groups[1].coordinatorId, "B") << "a new group is appended";
  EXPECT_EQ(spy.count(), 1);
}

// Views bring up to date only what a notification names: it must name the record that changed,
// and anything wider must name everything.
TEST_F(AppModelEventsTest, EachHouseholdsNotificationNamesWhatItChanged) {
  // One model runs through all the cases in order, so they build on each other: the third adds
  // group D, and the household's delta after it brings the list back to A and C. Each change has
  // to differ from the state left before it in order to notify.
  AppModel& model = makeModel();
  model.applyEvent(
      std::vector<Household>{household("H", {group("A", {"A", "B"}), group("C", {"C"})})});
  std::vector<HouseholdsChange> heard;
  // Gone before what the receivers use; the model outlives the test's body.
  QObject receivers;
  // The receiver reads the change while the signal is being delivered, because its name is only
  // valid then. A receiver that read it later, for instance through a queued connection, would get
  // "everything" and lose the detail.
  QObject::connect(&model, &AppModel::householdsChanged, &receivers,
                   [&] { heard.push_back(model.householdsChange()); });
  // A default-constructed change names no household and no record and stands for everything, so a
  // receiver that finds it must refresh in full.
  const HouseholdsChange everything;
  const struct {
    const char* name;
    std::function<void()> change;
    HouseholdsChange named;
  } cases[] = {
      {"a player's delta",
       [&] {
         model.applyEvent(StateDelta(StateDelta::PlayerUpdated{"H", player("B", 60)}));
       },
       HouseholdsChange::player("H", "B")},
      {"a known group's delta",
       [&] {
         model.applyEvent(StateDelta(StateDelta::GroupUpdated{"H", group("C", {"C"}, 50)}));
       },
       HouseholdsChange::group("H", "C")},
      {"a new group's delta",
       [&] {
         model.applyEvent(StateDelta(StateDelta::GroupUpdated{"H", group("D", {"D"})}));
       },
       everything},
      {"a household's delta",
       [&] {
         model.applyEvent(StateDelta(StateDelta::HouseholdUpdated{
             household("H", {group("A", {"A", "B"}), group("C", {"C"}, 50)})}));
       },
       everything},
      {"a player's volume set here", [&] { model.setPlayerVolume("B", 33); },
       HouseholdsChange::player("H", "B")},
      {"a group's mute set here", [&] { model.toggleGroupMute("C"); },
       HouseholdsChange::group("H", "C")},
      {"a change in place",
       [&] { model.modifyHouseholds([](auto& households) { households[0].stale = true; }); },
       everything},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    heard.clear();
    // Each change must be heard exactly once. Two notifications for one change would make views do
    // their work twice, and the check of the first entry would hide the second.
    c.change();
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_TRUE(heard[0] == c.named) << heard[0].householdId << " " << heard[0].id;
    EXPECT_TRUE(model.householdsChange() == everything) << "outside a delivery";
  }
}

// A receiver that changes the households while hearing a change: every receiver hears that
// change first, then the receivers after it still hear the first change as it was named.
TEST_F(AppModelEventsTest, AChangeMadeWhileOneIsHeardIsNamedApart) {
  AppModel& model = makeModel();
  model.applyEvent(std::vector<Household>{household("H", {group("A", {"A", "B"})})});
  std::vector<HouseholdsChange> later;
  // Gone before what the receivers use; the model outlives the test's body.
  QObject receivers;
  // Setting A's volume notifies this receiver first, which sets B's volume and so starts a second
  // delivery inside the first. That inner delivery reaches both receivers before the outer one
  // moves on to the second. The comparison with group A also stops the recursion, since the inner
  // change names player B.
  QObject::connect(&model, &AppModel::householdsChanged, &receivers, [&] {
    if (model.householdsChange() == HouseholdsChange::group("H", "A")) {
      model.setPlayerVolume("B", 70);
    }
  });
  QObject::connect(&model, &AppModel::householdsChanged, &receivers,
                   [&] { later.push_back(model.householdsChange()); });
  model.setGroupVolume("A", 40);
  // The later receiver hears player B and then group A, the reverse of the order in which the
  // changes were made. For the second entry to be right, the outer name has to be put back once
  // the inner delivery ends; clearing it would give "everything" there.
  ASSERT_EQ(later.size(), 2U);
  EXPECT_TRUE(later[0] == HouseholdsChange::player("H", "B"));
  EXPECT_TRUE(later[1] == HouseholdsChange::group("H", "A"));
  EXPECT_TRUE(model.householdsChange() == HouseholdsChange{});
}

// Within 0.8 s after the user set a volume, the core's value does not move the slider.
TEST_F(AppModelEventsTest, VolumeHolds) {
  struct Case {
    const char* name;
    // "g:" with a coordinator's id holds a group's volume, "p:" with a player's id holds a
    // player's. The two are separate even where the ids are equal, as with A here.
    std::string holdKey;
    std::chrono::milliseconds after;  // from setting the hold to the delta
    StateDelta delta;
    uint8_t groupVolume;
    bool groupMuted;
    uint8_t playerVolume;
    bool playerMuted;
  };
  // The core's values are 80 and muted, while group and player start at 20 and not muted. Each
  // expected value therefore shows directly whether the delta was applied or held back.
  Group loudMuted = group("A", {"A"}, 80);
  loudMuted.groupMuted = true;
  Household incoming = household("H", {loudMuted});
  Player loudPlayer = player("A", 80);
  loudPlayer.muted = true;
  incoming.players = {loudPlayer};
  // What a hold covers depends on the delta. Under "g:A" a group delta leaves both volume and mute
  // alone, whereas a household delta keeps the group's 20 but takes its mute and the player's 80.
  // With only "p:A" held, the group delta goes through in full.
  const std::vector<Case> cases = {
      {"group delta keeps volume and mute", "g:A", 100ms, StateDelta::GroupUpdated{"H", loudMuted},
       20, false, 20, false},
      {"household delta keeps only the group volume", "g:A", 100ms,
       StateDelta::HouseholdUpdated{incoming}, 20, true, 80, true},
      {"player delta keeps volume and mute", "p:A", 100ms,
       StateDelta::PlayerUpdated{"H", loudPlayer}, 20, false, 20, false},
      {"a player hold does not hold the group", "p:A", 100ms,
       StateDelta::GroupUpdated{"H", loudMuted}, 80, true, 20, false},
      {"a hold ends at its end", "g:A", 800ms, StateDelta::GroupUpdated{"H", loudMuted}, 80, true,
       20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel& model = makeModel();
    model.applyEvent(std::vector<Household>{household("H", {group("A", {"A"}, 20)})});
    // The hold is stored as the moment it ends, on the same clock the case then advances. 100 ms
    // later 700 ms are left and the hold applies; after 800 ms the clock stands exactly at the
    // end, and the end itself no longer holds.
    model.setVolumeHold(c.holdKey, time->continuousNow() + AppModel::kVolumeHold);
    time->advance(c.after);
    model.applyEvent(c.delta);
    const Group& g = model.households()[0].groups[0];
    const Player& p = model.households()[0].players[0];
    EXPECT_EQ(g.groupVolume, c.groupVolume);
    EXPECT_EQ(g.groupMuted, c.groupMuted);
    EXPECT_EQ(p.volume, c.playerVolume);
    EXPECT_EQ(p.muted, c.playerMuted);
  }
}

TEST_F(AppModelEventsTest, RevisionCounters) {
  AppModel& model = makeModel();
  QSignalSpy queue(&model, &AppModel::queueRevisionChanged);
  // Events are counted even though no household has been applied, so a revision does not depend on
  // the model knowing the record.
  model.applyEvent(StateDelta(StateDelta::QueueChanged{"H", "X"}));
  model.applyEvent(StateDelta(StateDelta::QueueChanged{"H", "X"}));
  model.applyEvent(StateDelta(StateDelta::ContentChanged{"H", "FV:2"}));
  model.applyEvent(StateDelta(StateDelta::AlarmsChanged{"H"}));
  // The queue's key is the group's id alone, content uses household and container joined by "|",
  // and alarms use the household's id. Two events for queue X make 2 and signal twice, since a
  // view that compares revisions must see each change.
  EXPECT_EQ(model.queueRevision(), (AppModel::Revisions{{"X", 2}}));
  EXPECT_EQ(model.contentRevision(), (AppModel::Revisions{{"H|FV:2", 1}}));
  EXPECT_EQ(model.alarmsRevision(), (AppModel::Revisions{{"H", 1}}));
  EXPECT_EQ(queue.count(), 2);
}

TEST_F(AppModelEventsTest, OnlyAHouseholdUpdateResolvesExpectations) {
  AppModel& model = makeModel();
  model.applyEvent(std::vector<Household>{household("H", {group("A", {"A"}), group("B", {"B"})})});
  // The first argument is the player and the second the coordinator it is expected to join, so
  // both B and C are awaited in group A.
  model.setExpectation("B", "A");
  model.setExpectation("C", "A");
  // This delta already shows B in group A, yet both expectations must stay. Only the household
  // update below gives the whole grouping, and it settles B alone: C still has a group of its own
  // there and so remains pending.
  model.applyEvent(StateDelta(StateDelta::GroupUpdated{"H", group("A", {"A", "B"})}));
  EXPECT_EQ(model.expectations().size(), 2U) << "a group delta resolved an expectation";
  model.applyEvent(StateDelta(
      StateDelta::HouseholdUpdated{household("H", {group("A", {"A", "B"}), group("C", {"C"})})}));
  EXPECT_EQ(model.expectations(), (std::map<std::string, std::string>{{"C", "A"}}));
  EXPECT_EQ(model.pendingPlayers(), (AppModel::IdSet{"C"}));
}

TEST_F(AppModelEventsTest, SelectionFollowsGroups) {
  struct Case {
    const char* name;
    std::vector<Household> before;
    std::string selected;
    std::vector<Household> after;
    std::optional<std::string> expected;
  };
  // The order of the rules shows where two could apply. In the second case A now sits in D while B
  // and C stayed together, and D wins because the old coordinator is tried before the other
  // members. In the last two cases an S1 household is never picked as a fallback, but a remembered
  // player is followed into one.
  const std::vector<Case> cases = {
      {"absorbed: follows its coordinator into the other group",
       {household("H", {group("A", {"A", "B"}), group("C", {"C"})})},
       "C",
       {household("H", {group("A", {"A", "B", "C"})})},
       "A"},
      {"the coordinator joined another group: the old coordinator is tried first",
       {household("H", {group("A", {"A", "B", "C"}), group("D", {"D"})})},
       "A",
       {household("H", {group("B", {"B", "C"}), group("D", {"D", "A"})})},
       "D"},
      {"the coordinator left the household: a remembered member is followed",
       {household("H", {group("A", {"A", "B", "C"})})},
       "A",
       {household("H", {group("D", {"D"}), group("C", {"C", "B"})})},
       "C"},
      {"all remembered players gone: the first group of the first supported household",
       {household("H", {group("A", {"A"})})},
       "A",
       {household("old", {group("S", {"S"})}, SonosGen::s1),
        household("H2", {group("X", {"X"}), group("Y", {"Y"})})},
       "X"},
      {"only an S1 household left: nothing is selected",
       {household("H", {group("A", {"A"})})},
       "A",
       {household("old", {group("S", {"S"})}, SonosGen::s1)},
       std::nullopt},
      {"a remembered player in an S1 household is still followed",
       {household("H", {group("A", {"A", "B"})})},
       "A",
       {household("old", {group("B", {"B"})}, SonosGen::s1)},
       "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppModel& model = makeModel();
    model.applyEvent(c.before);
    model.setSelectedCoordinatorId(c.selected);
    // An alarms delta alters no group. It is sent because the selection was made after the first
    // snapshot, and the members have to be remembered by an event handled before the groups
    // change.
    model.applyEvent(StateDelta(StateDelta::AlarmsChanged{"H"}));  // remembers the members
    model.applyEvent(c.after);
    EXPECT_EQ(model.selectedCoordinatorId(), c.expected);
  }
}

TEST_F(AppModelEventsTest, LibraryProbesRetryAfterFailureAndRerunForTheLibraryRoot) {
  AppModel& model = makeModel();
  startAndWait();
  // The pushed error is used up by the first probe, and the result set below it answers the probes
  // after that. Both are in place before the snapshot, because the snapshot is what starts the
  // probe.
  core->pushError("browse", WexoError::Timeout{});
  core->setResult("browse", BrowsePage{.items = {}, .start = 0, .total = 5, .updateId = 1});
  Household stale = household("STALE", {group("T", {"T"})});
  stale.stale = true;
  core->emitSnapshot({household("H", {group("A", {"A"})}),
                      household("OLD", {group("S", {"S"})}, SonosGen::s1), stale});
  ASSERT_TRUE(waitUntil([&] { return core->callCount("browse") == 1U; }));
  // The call count rises when the core is asked, before its answer has been handled. Settling lets
  // the failure arrive, so the empty map is a result and not just a matter of timing.
  settle();
  EXPECT_TRUE(model.libraryAvailable().empty()) << "a failed probe left an entry";

  core->emitStatus(CoreStatus::Ready{});  // the next event after the backoff probes again
  settle();
  // The Ready event came before the retry time, as the clock has not been moved, so it must not
  // cause a second browse.
  EXPECT_EQ(core->callCount("browse"), 1U);
  // Moves the clock to the moment the first retry is due. The retry gets the result with total 5,
  // which makes the library available.
  time->advance(AppModel::kLibraryRetryFirst);
  core->emitStatus(CoreStatus::Discovering{});
  ASSERT_TRUE(waitUntil([&] { return model.libraryAvailable().contains("H"); }));
  EXPECT_TRUE(model.libraryAvailable().at("H"));
  ASSERT_EQ(core->callCount("browse"), 2U);
  // The retry is the second browse. It asks for one row from row 0, which is enough because the
  // page carries the total whatever the number of rows asked for.
  const FakeCall probe = core->callsTo("browse")[1];
  EXPECT_EQ(probe.argument<std::string>(0), "H");
  EXPECT_EQ(probe.argument<std::string>(1), "S:");
  EXPECT_EQ(probe.argument<uint32_t>(2), 0U);
  EXPECT_EQ(probe.argument<uint32_t>(3), 1U);

  // An empty page has a total of 0, so the next probe has to turn the entry from true to false.
  core->setResult("browse", BrowsePage{});
  // The favourites' change is sent first so that a probe wrongly started by it would be in the
  // count. The total of 3 is the failed probe, its retry and the one caused by "A:".
  core->emitDelta(StateDelta::ContentChanged{"H", "FV:2"});
  core->emitDelta(StateDelta::ContentChanged{"H", "A:"});
  // The lookup needs the entry to exist throughout: the earlier answer stays in place while the
  // library is probed again and is then replaced, so views do not fall back to "unknown" in
  // between.
  ASSERT_TRUE(waitUntil([&] { return !model.libraryAvailable().at("H"); }));
  settle();
  EXPECT_EQ(core->callCount("browse"), 3U) << "only the library root is probed again";
  for (const FakeCall& call : core->callsTo("browse")) {
    EXPECT_EQ(call.argument<std::string>(0), "H") << "stale and S1 households are not probed";
  }
}

// While speakers refuse the library browse, the probe backs off per household (doubling up to a
// few minutes) instead of running after every event; a retry comes when its time is up even
// without an event. A network change, a library change or a restart probes at once again.
TEST_F(AppModelEventsTest, AFailingLibraryProbeBacksOffPerHousehold) {
  AppModel& model = makeModel();
  startAndWait();
  // This error stays set for all the browses that follow, also after the restart at the end, so no
  // probe here succeeds and the delay only ever grows or is reset.
  core->setError("browse", WexoError::Timeout{});
  core->emitSnapshot({household("H", {group("A", {"A"})})});
  // The delay appears only once the failure has been handled, so from here on the backoff is known
  // to be running.
  ASSERT_TRUE(waitUntil([&] { return model.libraryRetryDelay("H").has_value(); }));
  for (int i = 0; i < 50; ++i) {
    core->emitDelta(StateDelta::AlarmsChanged{"H"});
  }
  // Waits until all 50 events have been handled. Without this the browse count could be right only
  // because the events were still on their way. The entry is looked up with find because it does
  // not exist before the first of them.
  ASSERT_TRUE(waitUntil([&] {
    const auto it = model.alarmsRevision().find("H");
    return it != model.alarmsRevision().end() && it->second == 50;
  }));
  settle();
  EXPECT_EQ(core->callCount("browse"), 1U) << "events during the backoff probe nothing";

  size_t probes = 1;
  // Each failure doubles the wait from 2 s up to 256 s. The next doubling would be 512 s and is
  // cut to 300 s, and the repeated last value checks that it stays there.
  for (const auto expected : {2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s, 300s, 300s}) {
    ASSERT_EQ(model.libraryRetryDelay("H"), std::optional<Duration>(expected));
    // One millisecond short of the delay nothing may happen. The last millisecond then brings the
    // probe without any event being sent, so the retry is driven by the clock.
    time->advance(expected - 1ms);
    settle(5ms);
    ASSERT_EQ(core->callCount("browse"), probes) << "early";
    time->advance(1ms);
    ++probes;
    ASSERT_TRUE(waitUntil([&] { return core->callCount("browse") == probes; }));
    // The call is counted before its failure is handled. The check has to be over before the next
    // round reads the delay, or it would still see the previous one.
    ASSERT_TRUE(waitUntil([&] { return !model.libraryChecks().contains("H"); }));
  }

  // Runs with the clock standing still and a long wait pending, so a further browse can only come
  // from the reset having dropped the backoff. The new failure then has to give 2 s again, which
  // shows that the doubling starts over and does not go on from 300 s.
  const auto probedAtOnce = [&](const char* name, const std::function<void()>& reset) {
    SCOPED_TRACE(name);
    reset();
    // Gives the model an event to act on after the reset. The 50 events above show that such an
    // event alone probes nothing during the backoff.
    core->emitDelta(StateDelta::AlarmsChanged{"H"});
    ++probes;
    ASSERT_TRUE(waitUntil([&] { return core->callCount("browse") == probes; }));
    ASSERT_TRUE(waitUntil([&] { return !model.libraryChecks().contains("H"); }));
    EXPECT_EQ(model.libraryRetryDelay("H"), std::optional<Duration>(2s));
  };
  // This first report only sets the starting point and is no change. Without it the update in the
  // next line would be taken as the first report and would not reset the backoff.
  monitor_->update();  // the monitor's first report is the current path
  probedAtOnce("network change", [&] { monitor_->update(); });
  probedAtOnce("library change", [&] { core->emitDelta(StateDelta::ContentChanged{"H", "A:"}); });
  // The browse count runs on over the restart, so the running total in probes still fits. The
  // household is sent again after starting, since a probe needs one to ask about.
  probedAtOnce("restart", [&] {
    startAndWait();
    core->emitSnapshot({household("H", {group("A", {"A"})})});
  });
}

}  // namespace
}  // namespace ombrix::testing

/*
 * Drives the Store through its public calls and checks the delta returned, which is nullopt when
 * there is nothing to tell, along with what the store holds afterwards. Most tests apply a small
 * household first, with A coordinating a group that includes B, and then feed in readings. The
 * clock is a callback given to the constructor, so elapsed time is simulated by moving m_now or by
 * giving a local store a fixed time. Player readings are addressed by player id, group readings by
 * the coordinator's id.
 */
#include "state/store.h"

#include <gtest/gtest.h>

#include "store_support.h"

namespace wexo_state {
namespace {

using namespace wexo_model;
using testing::household_ab;
using testing::kT0;
using testing::make_group;
using testing::make_player;
using testing::updated_group;

class StoreTest : public ::testing::Test {
 protected:
  // The clock callback reads this through the captured this pointer, so a test moves time forward
  // just by assigning to it.
  uint64_t m_now = kT0;
  Store m_store{[this] { return m_now; }};
};

std::vector<std::string> household_ids(const Store& store) {
  std::vector<std::string> ids;
  for (const Household& h : store.snapshot()) {
    ids.push_back(h.id);
  }
  return ids;
}

TEST_F(StoreTest, Lookups) {
  Household first = household_ab("HH1");
  Household second;
  second.id = "HH2";
  second.players = {make_player("C", "192.168.1.30"), make_player("A", "192.168.1.99")};
  // A group whose coordinator is another group's id: the id of a group is tested first, but the
  // first group in store order that matches either way wins.
  second.groups = {make_group("C:1", "C", {"C"}), make_group("X:1", "A:1", {"A"})};
  ASSERT_TRUE(m_store.apply_household(first));
  ASSERT_TRUE(m_store.apply_household(second));

  EXPECT_EQ(m_store.household("HH2")->id, "HH2");
  EXPECT_EQ(m_store.household("HH3"), nullptr);
  EXPECT_EQ(m_store.player("A")->ip, "192.168.1.20");  // the first household holding it
  EXPECT_EQ(m_store.player("Z"), nullptr);
  EXPECT_EQ(m_store.household_of_player("C")->id, "HH2");
  EXPECT_EQ(m_store.household_of_player("Z"), nullptr);

  const auto by_id = m_store.group("A:1");
  ASSERT_TRUE(by_id);
  EXPECT_EQ(by_id->household->id, "HH1");
  EXPECT_EQ(by_id->group->id, "A:1");
  const auto by_coordinator = m_store.group("C");
  ASSERT_TRUE(by_coordinator);
  EXPECT_EQ(by_coordinator->group->id, "C:1");
  EXPECT_FALSE(m_store.group("Z"));

  // B does not coordinate its group, so this lookup has to go by member_ids, unlike group(), which
  // matches the group id or the coordinator id.
  const auto of_b = m_store.group_of_player("B");
  ASSERT_TRUE(of_b);
  EXPECT_EQ(of_b->household->id, "HH1");
  EXPECT_EQ(of_b->group->id, "A:1");
  EXPECT_FALSE(m_store.group_of_player("Z"));
}

TEST_F(StoreTest, ApplyHouseholdReportsOnlyRealChanges) {
  EXPECT_EQ(m_store.apply_household(household_ab("HH1")),
            StateDelta(HouseholdUpdated{household_ab("HH1")}));
  ASSERT_TRUE(m_store.apply_household(household_ab("HH2")));

  // Only the build time differs: nothing to tell, and the stored time stays.
  Household rebuilt = household_ab("HH1");
  rebuilt.last_updated_ms = kT0 + 5'000;
  EXPECT_EQ(m_store.apply_household(rebuilt), std::nullopt);
  EXPECT_EQ(m_store.household("HH1")->last_updated_ms, kT0);

  // Each of the compared parts counts; a replaced household keeps its place.
  const std::function<void(Household&)> changes[] = {
      [](Household& h) { h.generation = SonosGen::S1; },
      [](Household& h) { h.stale = true; },
      [](Household& h) { h.players[1].volume = 1; },
      [](Household& h) { h.players.pop_back(); },
      [](Household& h) { h.groups[0].display_name = "Other"; },
  };
  for (const auto& change : changes) {
    // Each round starts from what the previous one stored, so the changes pile up and their order
    // matters: players[1] has to be edited before pop_back removes it. Raising last_updated_ms
    // shows that a real change brings the new build time along, although a new time alone is
    // ignored.
    Household changed = *m_store.household("HH1");
    change(changed);
    changed.last_updated_ms += 1;
    EXPECT_EQ(m_store.apply_household(changed), StateDelta(HouseholdUpdated{changed}));
    EXPECT_EQ(*m_store.household("HH1"), changed);
    EXPECT_EQ(household_ids(m_store), (std::vector<std::string>{"HH1", "HH2"}));
  }
}

TEST_F(StoreTest, RemoveAndLoadCached) {
  EXPECT_EQ(m_store.remove_household("HH1"), std::nullopt);

  m_store.load_cached({household_ab("C1"), household_ab("C2"), household_ab("C3")});
  EXPECT_EQ(household_ids(m_store), (std::vector<std::string>{"C1", "C2", "C3"}));
  // Only an empty store takes the cache.
  m_store.load_cached({household_ab("C4")});
  EXPECT_EQ(household_ids(m_store), (std::vector<std::string>{"C1", "C2", "C3"}));

  // Removal keeps the order of the rest, and removing the same household again finds nothing and
  // gives no delta.
  EXPECT_EQ(m_store.remove_household("C2"), StateDelta(HouseholdRemoved{"C2"}));
  EXPECT_EQ(household_ids(m_store), (std::vector<std::string>{"C1", "C3"}));
  EXPECT_EQ(m_store.remove_household("C2"), std::nullopt);
}

TEST_F(StoreTest, SetOnline) {
  ASSERT_TRUE(m_store.apply_household(household_ab()));
  // Players from make_player start online, so this sets the value already held.
  EXPECT_EQ(m_store.set_online("B", true), std::nullopt);
  Player expected = make_player("B", "192.168.1.21:1401");
  expected.online = false;
  EXPECT_EQ(m_store.set_online("B", false), StateDelta(PlayerUpdated{"HH1", expected}));
  EXPECT_FALSE(m_store.player("B")->online);
  EXPECT_EQ(m_store.set_online("B", false), std::nullopt);
  EXPECT_EQ(m_store.set_online("Z", false), std::nullopt);
}

TEST(VariableReaders, VolumeAndFlag) {
  // The text must be a whole unsigned number that fits in 8 bits, with at most one leading plus.
  // Values from 101 to 255 are clamped to 100, but 300 does not fit and is refused rather than
  // clamped. Spaces, a minus sign and fractions are refused too.
  const std::pair<std::string_view, std::optional<uint8_t>> volumes[] = {
      {"0", 0},
      {"20", 20},
      {"+20", 20},
      {"007", 7},
      {"100", 100},
      {"150", 100},
      {"255", 100},
      {"300", std::nullopt},
      {"-1", std::nullopt},
      {" 20", std::nullopt},
      {"20 ", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"2.5", std::nullopt},
      {"++2", std::nullopt},
  };
  for (const auto& [text, volume] : volumes) {
    EXPECT_EQ(read_volume(text), volume) << '"' << text << '"';
  }
  // Only the exact text "1" reads as true. Unlike a volume, a flag has no unreadable result, so
  // the other texts count as false.
  const std::pair<std::string_view, bool> flags[] = {
      {"1", true}, {"0", false}, {"true", false}, {" 1", false}, {"01", false}, {"", false},
  };
  for (const auto& [text, flag] : flags) {
    EXPECT_EQ(read_flag(text), flag) << '"' << text << '"';
  }
}

TEST_F(StoreTest, ApplyRenderingControl) {
  ASSERT_TRUE(m_store.apply_household(household_ab()));
  EXPECT_EQ(m_store.apply_rc("Z", {{"Volume", "30"}}), std::nullopt);
  EXPECT_EQ(m_store.apply_rc("A", {}), std::nullopt);

  // Volume 150 is stored clamped to 100, and OutputFixed ends up among the capabilities, in the
  // flag the builder keeps when a description replaces the others.
  Player expected = make_player("A", "192.168.1.20");
  expected.volume = 100;
  expected.muted = true;
  expected.capabilities.fixed_volume = true;
  EXPECT_EQ(m_store.apply_rc("A", {{"Volume", "150"}, {"Mute", "1"}, {"OutputFixed", "1"}}),
            StateDelta(PlayerUpdated{"HH1", expected}));

  // Unreadable volumes leave it; the same values are no news.
  EXPECT_EQ(m_store.apply_rc("A", {{"Volume", " 20"}, {"Mute", "1"}}), std::nullopt);
  // Variables missing from the set leave their fields alone, so A stays muted here, and Loudness
  // changes nothing in the player.
  EXPECT_EQ(m_store.apply_rc("A", {{"Volume", "100"}, {"Loudness", "1"}}), std::nullopt);
  EXPECT_EQ(m_store.player("A")->volume, 100);

  // "true" is not how speakers say it.
  expected.muted = false;
  // The text reads as false rather than as unreadable, so it unmutes A, and that is a change to
  // report.
  EXPECT_EQ(m_store.apply_rc("A", {{"Mute", "true"}}), StateDelta(PlayerUpdated{"HH1", expected}));
}

TEST_F(StoreTest, ApplyGroupRenderingControl) {
  ASSERT_TRUE(m_store.apply_household(household_ab()));
  EXPECT_EQ(m_store.apply_grc("B", {{"GroupVolume", "30"}}), std::nullopt);  // not a coordinator
  EXPECT_EQ(m_store.apply_grc("A", {}), std::nullopt);

  // Group values are read by the same rules as a player's: the leading plus is accepted here, and
  // the -1 below leaves the 30 in place.
  const auto delta = m_store.apply_grc("A", {{"GroupVolume", "+30"}, {"GroupMute", "1"}});
  ASSERT_TRUE(delta);
  EXPECT_EQ(std::get<GroupUpdated>(*delta).household_id, "HH1");
  EXPECT_EQ(updated_group(delta)->group_volume, 30);
  EXPECT_TRUE(updated_group(delta)->group_muted);
  EXPECT_EQ(m_store.apply_grc("A", {{"GroupVolume", "-1"}, {"GroupMute", "1"}}), std::nullopt);
  EXPECT_EQ(m_store.group("A:1").value().group->group_volume, 30);
}

TEST(StorePosition, ToleranceWhilePlaying) {
  // Sampled at 10 000 ms a second ago: the group is expected at 11 000 ms.
  const std::pair<uint64_t, bool> cases[] = {
      {11'000, false}, {12'499, false}, {9'501, false}, {12'500, true}, {9'500, true}, {0, true},
  };
  for (const auto& [reading, applied] : cases) {
    // A fresh store for each row, since an applied reading would change the position that the next
    // row is measured against.
    Store store([] { return kT0 + 1'000; });
    Household h = household_ab();
    h.groups[0].transport = TransportState::Playing;
    h.groups[0].position_ms = 10'000;
    h.groups[0].position_sampled_at_ms = kT0;
    ASSERT_TRUE(store.apply_household(h));
    const auto delta = store.apply_position("A", reading);
    EXPECT_EQ(delta.has_value(), applied) << reading;
    const Group& group = *store.group("A").value().group;
    EXPECT_EQ(group.position_ms, applied ? reading : 10'000) << reading;
    // Position and sampling time move together or not at all: a new time on the old position would
    // set the expected position back.
    EXPECT_EQ(group.position_sampled_at_ms, applied ? kT0 + 1'000 : kT0) << reading;
    EXPECT_EQ(store.apply_position("B", reading), std::nullopt);  // not a coordinator
  }
}

TEST_F(StoreTest, ApplyPositionExtrapolationStopsAtTheDuration) {
  Household h = household_ab();
  h.groups[0].transport = TransportState::Playing;
  h.groups[0].now_playing = NowPlaying{.title = "Song", .duration_ms = 200'000};
  h.groups[0].position_ms = 199'000;
  ASSERT_TRUE(m_store.apply_household(h));
  // Without a limit, 199 000 ms plus 60 s would give 259 000; the duration holds the expectation
  // at 200 000. So 201 499 is off by 1499 and dropped, and 198 500 is off by 1500 and applied. The
  // applied reading comes last because it replaces the stored position.
  m_now = kT0 + 60'000;
  EXPECT_EQ(m_store.apply_position("A", 200'000), std::nullopt);
  EXPECT_EQ(m_store.apply_position("A", 201'499), std::nullopt);
  EXPECT_TRUE(m_store.apply_position("A", 198'500));
}

TEST_F(StoreTest, ApplyPositionWhenNotPlaying) {
  Household h = household_ab();
  h.groups[0].transport = TransportState::PausedPlayback;
  h.groups[0].position_ms = 10'000;
  ASSERT_TRUE(m_store.apply_household(h));
  // Passing time does not count while paused, and there is no tolerance either: the stored 10 000
  // is compared as it is, so a difference of one millisecond is applied.
  m_now = kT0 + 30'000;
  EXPECT_EQ(m_store.apply_position("A", 10'000), std::nullopt);
  const auto delta = m_store.apply_position("A", 10'001);
  ASSERT_TRUE(delta);
  EXPECT_EQ(updated_group(delta)->position_ms, 10'001u);
  EXPECT_EQ(updated_group(delta)->position_sampled_at_ms, m_now);
}

TEST_F(StoreTest, ApplySleepTimer) {
  // Readings up to and including 2 s from the countdown are dropped: 600 minus 10 gives 590, so
  // 588 and 592 are dropped while 587 and 593 are applied. Rounding 10 999 ms up to 11 s would put
  // 592 off by 3 and apply it. A timer that appears or disappears is applied as a change.
  const struct {
    std::optional<uint32_t> stored;
    uint64_t sampled_ago_ms;
    std::optional<uint32_t> reading;
    bool applied;
  } cases[] = {
      {600, 10'000, 592, false},  // expected 590: 2 s off is the countdown
      {600, 10'000, 593, true},
      {600, 10'000, 588, false},
      {600, 10'000, 587, true},
      {600, 10'999, 592, false},  // whole seconds only: still 10 elapsed
      {5, 60'000, 2, false},      // the countdown stops at 0
      {5, 60'000, 3, true},
      {std::nullopt, 0, std::nullopt, false},
      {std::nullopt, 0, 600, true},
      {600, 10'000, std::nullopt, true},
  };
  for (const auto& c : cases) {
    Store store([&] { return kT0 + c.sampled_ago_ms; });
    Household h = household_ab();
    // The group is Stopped in this household, so the countdown runs whether or not anything is
    // playing.
    h.groups[0].sleep_timer_remaining_s = c.stored;
    h.groups[0].sleep_timer_sampled_at_ms = kT0;
    ASSERT_TRUE(store.apply_household(h));
    const auto delta = store.apply_sleep_timer("A", c.reading);
    EXPECT_EQ(delta.has_value(), c.applied)
        << c.stored.value_or(0) << " " << c.sampled_ago_ms << " " << c.reading.value_or(0);
    const Group& group = *store.group("A").value().group;
    EXPECT_EQ(group.sleep_timer_remaining_s, c.applied ? c.reading : c.stored);
    EXPECT_EQ(group.sleep_timer_sampled_at_ms, c.applied ? kT0 + c.sampled_ago_ms : kT0);
  }
  EXPECT_EQ(m_store.apply_sleep_timer("A", 10), std::nullopt);  // no such group
}

}  // namespace
}  // namespace wexo_state

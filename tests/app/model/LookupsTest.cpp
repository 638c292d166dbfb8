// Lookups over records and the model's households; the time text; the navigation enums' texts.

#include "model/Lookups.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/AppModel.h"
#include "model/Navigation.h"
#include "support/FakeTime.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

Player visible(const std::string& id, const std::string& room, bool isVisible = true) {
  Player p;
  p.id = id;
  p.roomName = room;
  p.isVisible = isVisible;
  return p;
}

// The id is the coordinator plus ":1", so groupOf("A", ...) gets "A:1". Members are not checked
// against any player list, which lets a test name a member that no household has.
Group groupOf(const std::string& coordinator, std::vector<std::string> members) {
  Group g;
  g.id = coordinator + ":1";
  g.coordinatorId = coordinator;
  g.memberIds = std::move(members);
  return g;
}

TEST(LookupsTest, FormatTime) {
  // Part seconds are cut, not rounded: 61'500 ms gives 1:01, and 3'599'999 ms stays at 59:59.
  // Hours appear from 3'600'000 ms on and never roll over into days, so 360'000'000'000 ms reads
  // as 100000 hours.
  const std::vector<std::pair<uint64_t, const char*>> cases = {
      {0, "0:00"},
      {61'500, "1:01"},
      {3'599'999, "59:59"},
      {3'600'000, "1:00:00"},
      {36'000'000, "10:00:00"},
      {360'000'000'000ULL, "100000:00:00"},
  };
  for (const auto& [ms, text] : cases) {
    EXPECT_EQ(formatTime(ms), QString::fromLatin1(text)) << ms;
  }
}

TEST(LookupsTest, LivePosition) {
  // "Now" is 1'000'000 ms, so a sample taken at 998'000 is 2 s old and one at 1'005'000 lies 5 s
  // ahead.
  const WallTime t{std::chrono::milliseconds(1'000'000)};
  struct Case {
    const char* name;
    TransportState transport;
    uint64_t sampledAt;
    std::optional<uint64_t> duration;
    uint64_t expected;
  };
  // Every case stores position 10'000. While playing, the sample's age is added: 10'000 + 2'000 =
  // 12'000, or 11'000 when the duration is lower. The later sample guards the unsigned
  // subtraction, which would otherwise wrap to a huge age.
  const std::vector<Case> cases = {
      {"paused: stored, even past the duration", TransportState::pausedPlayback, 998'000, 5'000,
       10'000},
      {"playing, sampled 2 s ago", TransportState::playing, 998'000, std::nullopt, 12'000},
      {"playing, capped at the duration", TransportState::playing, 998'000, 11'000, 11'000},
      {"a sample later than now adds nothing", TransportState::playing, 1'005'000, std::nullopt,
       10'000},
      {"transitioning: stored", TransportState::transitioning, 900'000, std::nullopt, 10'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Group g;
    g.transport = c.transport;
    g.positionMs = 10'000;
    g.positionSampledAtMs = c.sampledAt;
    // Without a duration the group has no nowPlaying at all, so those cases also cover a position
    // with nothing to cap it.
    if (c.duration) {
      g.nowPlaying = NowPlaying{};
      g.nowPlaying->durationMs = c.duration;
    }
    EXPECT_EQ(livePositionMs(g, t), c.expected);
  }
  // Only 5 ms of room is left before the 64-bit maximum. Transport and sample time keep their
  // defaults, so the expected result depends on a default Group advancing.
  Group huge;
  huge.positionMs = UINT64_MAX - 5;
  EXPECT_EQ(livePositionMs(huge, t), UINT64_MAX) << "saturates instead of wrapping";
}

TEST(LookupsTest, VisiblePlayersSortLikeAFileBrowser) {
  Household h;
  h.players = {visible("1", "Room 10"), visible("2", "room 2"), visible("3", "Hidden", false),
               visible("4", "Attic"), visible("5", "ROOM 2")};
  std::vector<std::string> ids;
  for (const Player& p : visiblePlayers(h)) {
    ids.push_back(p.id);
  }
  // Case is ignored and digits compare as numbers, so 2 comes before 10. "room 2" and "ROOM 2" tie
  // and appear in input order; the hidden player is left out.
  EXPECT_EQ(ids, (std::vector<std::string>{"4", "2", "5", "1"}));
}

TEST(LookupsTest, ModelLookupsSearchEveryHouseholdButListOnlySupportedOnes) {
  auto time = std::make_shared<FakeTime>();
  // The core factory stays empty because the test never starts a core; it feeds households in
  // through applySnapshot instead.
  AppModel model(AppModelServices{
      .coreFactory = {}, .clock = time, .scheduler = time, .pathMonitorFactory = [] {
        return nullptr;
      }});
  EXPECT_FALSE(model.hasGroups());
  EXPECT_FALSE(model.group("A"));
  model.selectGroupAt(0);
  EXPECT_FALSE(model.selectedCoordinatorId());

  Household s2{.id = "H2", .generation = SonosGen::s2};
  s2.players = {visible("A", "Kitchen"), visible("B", "Den")};
  // "Ghost" has no player and sits between two known members, so the lookup must carry on past it
  // and keep the order.
  s2.groups = {groupOf("A", {"A", "Ghost", "B"})};
  Household s1{.id = "H1", .generation = SonosGen::s1};
  s1.players = {visible("C", "Old")};
  s1.groups = {groupOf("C", {"C"})};
  // The s1 household goes first, so index 0 reaches group A only if unsupported households are
  // filtered out before indexing.
  model.applySnapshot({s1, s2});

  EXPECT_EQ(model.group("C")->coordinatorId, "C");
  EXPECT_EQ(model.householdOfPlayer("C")->id, "H1");
  EXPECT_EQ(model.groupOfPlayer("B")->coordinatorId, "A");
  EXPECT_EQ(model.allGroups().size(), 1U);
  EXPECT_EQ(model.supportedHouseholds().size(), 1U);
  EXPECT_EQ(model.unsupportedHouseholds().front().id, "H1");
  std::vector<std::string> members;
  for (const Player& p : model.memberPlayers(*model.group("A"))) {
    members.push_back(p.id);
  }
  EXPECT_EQ(members, (std::vector<std::string>{"A", "B"})) << "unknown members are skipped";

  // With one listed group, -1 and 1 are the nearest indexes outside the valid range.
  for (const qsizetype index : {qsizetype{-1}, qsizetype{1}}) {
    model.selectGroupAt(index);
    EXPECT_FALSE(model.selectedCoordinatorId()) << index;
  }
  model.selectGroupAt(0);
  EXPECT_EQ(model.selectedCoordinatorId(), "A");
  EXPECT_EQ(model.selectedHousehold()->id, "H2");
}

TEST(NavigationTest, RawTextsReadBackAndUnknownTextsDoNot) {
  for (const DefaultPlayAction a : kAllDefaultPlayActions) {
    EXPECT_EQ(defaultPlayActionFromRaw(rawValue(a)), a);
  }
  for (const LibrarySegment s : kAllLibrarySegments) {
    EXPECT_EQ(librarySegmentFromRaw(rawValue(s)), s);
  }
  // The round trips above would still pass if a text changed in both directions; these literals
  // pin the actual spelling.
  EXPECT_EQ(rawValue(DefaultPlayAction::addToEnd), QStringLiteral("addToEnd"));
  EXPECT_EQ(rawValue(LibrarySegment::albumArtists), QStringLiteral("albumArtists"));
  EXPECT_EQ(defaultPlayActionFromRaw(QStringLiteral("playNow")), std::nullopt);
  EXPECT_EQ(defaultPlayActionFromRaw(QStringLiteral("ReplaceQueue")), std::nullopt);
  EXPECT_EQ(toPlayAction(DefaultPlayAction::playNext), PlayAction::playNext);
}

}  // namespace
}  // namespace ombrix

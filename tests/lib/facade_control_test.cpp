// The volume, mute and grouping operations of the core object against the speaker simulator:
// what reaches which speaker in which order, the values on the wire, the refusals and no-ops that
// send nothing, partial membership changes, the follow-up reads while polling, and the topology
// NOTIFY that brings a new grouping to the listener in event mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>

#include "control_support.h"

namespace wexo_core::testing {
namespace {

using wexo_model::HouseholdUpdated;
using wexo_model::WexoError;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Group operations go to the coordinator at this path, while a single player's volume and mute go
// to that player at the one below; the tests tell the two kinds apart by it.
constexpr std::string_view kGroupRendering = "/MediaRenderer/GroupRenderingControl/Control";
constexpr std::string_view kRendering = "/MediaRenderer/RenderingControl/Control";

// (speaker index, action) of every request since `from`.
std::vector<std::pair<size_t, std::string>> actions_since(Rig& rig, size_t from) {
  // Keeps the order of the log, so comparing the result with an expected vector also checks which
  // speaker was told first.
  std::vector<std::pair<size_t, std::string>> out;
  for (const sim::Request& r : rig.since(from)) {
    out.emplace_back(r.speaker, r.action);
  }
  return out;
}

// Asks the simulator and not the core's store, so the grouping tests see what the speakers did
// with the commands.
std::string coordinator_of(Rig& rig, const std::string& uuid) {
  return rig.sim().household().coordinator_of(uuid);
}

// ---- volume and mute

TEST(Volume, GroupChangesSnapshotFirstAndSendTheirValues) {
  using Call = std::function<Result<void>(WexoCore&, const std::string&)>;
  // One operation and the whole sequence of requests it must send to the coordinator, the snapshot
  // included where there is one.
  struct Case {
    const char* name;
    Call call;
    std::vector<std::pair<std::string, Pairs>> sent;  // action and arguments, in order
  };
  const Pairs snapshot = {{"InstanceID", "0"}};
  const auto volume = [&snapshot](uint8_t v, const char* text) {
    return Case{"set",
                [v](WexoCore& c, const std::string& id) { return c.set_group_volume(id, v); },
                {{"SnapshotGroupVolume", snapshot},
                 {"SetGroupVolume", {{"InstanceID", "0"}, {"DesiredVolume", text}}}}};
  };
  const auto step = [&snapshot](int8_t d, const char* text) {
    return Case{"adjust",
                [d](WexoCore& c, const std::string& id) { return c.adjust_group_volume(id, d); },
                {{"SnapshotGroupVolume", snapshot},
                 {"SetRelativeGroupVolume", {{"InstanceID", "0"}, {"Adjustment", text}}}}};
  };
  // Absolute volumes are limited to 100 before they are sent, so 150 and 255 both go out as "100".
  // Steps are sent as given over the full int8_t range, from -128 to 127, and even a step of 0 is
  // sent. Mute goes without a snapshot.
  const std::vector<Case> cases = {
      volume(150, "100"),
      volume(255, "100"),
      volume(100, "100"),
      volume(0, "0"),
      volume(37, "37"),
      step(-5, "-5"),
      step(5, "5"),
      step(0, "0"),
      step(-128, "-128"),
      step(127, "127"),
      {"mute",
       [](WexoCore& c, const std::string& id) { return c.set_group_mute(id, true); },
       {{"SetGroupMute", {{"InstanceID", "0"}, {"DesiredMute", "1"}}}}},
      {"unmute",
       [](WexoCore& c, const std::string& id) { return c.set_group_mute(id, false); },
       {{"SetGroupMute", {{"InstanceID", "0"}, {"DesiredMute", "0"}}}}},
  };
  ControlRig rig;
  for (const Case& c : cases) {
    // Many rows share a name, so the trace adds the last argument of the last request, giving for
    // instance "set 37".
    SCOPED_TRACE(std::string(c.name) + " " + c.sent.back().second.back().second);
    const size_t from = rig.sim().log().size();
    // A member's id: the group's coordinator receives it.
    const Result<void> result = c.call(*rig.core, rig.kitchen().uuid());
    EXPECT_TRUE(result.ok()) << result.error().display();
    const std::vector<sim::Request> sent = rig.since(from);
    // Checked before the loop, which indexes both vectors together.
    ASSERT_EQ(sent.size(), c.sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].speaker, rig.living().index());
      EXPECT_EQ(sent[i].path, kGroupRendering);
      EXPECT_EQ(sent[i].action, c.sent[i].first);
      EXPECT_EQ(sent[i].args, c.sent[i].second);
    }
  }
}

TEST(Volume, TheSpeakersCarryOutTheChanges) {
  ControlRig rig;
  rig.living().set_volume(10);
  rig.kitchen().set_volume(30);
  // The average of 10 and 30 is 20. Asking for 40 doubles it, so the simulated speakers go to 20
  // and 60.
  ASSERT_TRUE(rig.core->set_group_volume(rig.living().uuid(), 40).ok());
  // The group's members keep their proportions around the new average.
  EXPECT_EQ(rig.living().state().volume, 20u);
  EXPECT_EQ(rig.kitchen().state().volume, 60u);
  // A step far below the lowest volume must leave both members at 0 and not at a wrapped value.
  ASSERT_TRUE(rig.core->adjust_group_volume(rig.living().uuid(), -128).ok());
  EXPECT_EQ(rig.living().state().volume, 0u);
  EXPECT_EQ(rig.kitchen().state().volume, 0u);
  // Group mute reaches the living room and the kitchen, which form the group; the bedroom is in a
  // group of its own and stays as it was.
  ASSERT_TRUE(rig.core->set_group_mute(rig.living().uuid(), true).ok());
  EXPECT_TRUE(rig.living().state().group_mute);
  EXPECT_TRUE(rig.kitchen().state().mute);
  EXPECT_FALSE(rig.bedroom().state().mute);

  // A player's volume changes that player alone: the kitchen goes to 100, the limit applied to
  // 150, while its coordinator stays at 0.
  ASSERT_TRUE(rig.core->set_player_volume(rig.kitchen().uuid(), 150).ok());
  EXPECT_EQ(rig.kitchen().state().volume, 100u);
  EXPECT_EQ(rig.living().state().volume, 0u);
  ASSERT_TRUE(rig.core->set_player_mute(rig.bedroom().uuid(), true).ok());
  EXPECT_TRUE(rig.bedroom().state().mute);
  // Unmuting one member does not lift the mute of the coordinator.
  ASSERT_TRUE(rig.core->set_player_mute(rig.kitchen().uuid(), false).ok());
  EXPECT_FALSE(rig.kitchen().state().mute);
  EXPECT_TRUE(rig.living().state().mute);
}

TEST(Volume, AFailedStepEndsTheSequence) {
  struct Case {
    const char* name;
    std::string faulted;
    // The faulted request itself is in the list, since it reached the speaker before being
    // refused.
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {"snapshot refused", "SnapshotGroupVolume", {"SnapshotGroupVolume"}},
      {"volume refused", "SetGroupVolume", {"SnapshotGroupVolume", "SetGroupVolume"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlRig rig;
    // Polling is what makes a successful change start reads, so it has to be on for their absence
    // after a failure to mean something.
    rig.engine->set_polling(true);
    rig.living().script("GroupRenderingControl", c.faulted, sim::Fault{701, "nope"});
    const size_t from = rig.sim().log().size();
    const Result<void> result = rig.core->set_group_volume(rig.living().uuid(), 50);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), WexoError::upnp_fault(701, "nope"));
    // Reads may arrive after the call has returned; without a wait the test could pass before they
    // were logged.
    std::this_thread::sleep_for(200ms);
    std::vector<std::string> sent;
    for (const sim::Request& r : rig.since(from)) {
      sent.push_back(r.action);
    }
    // Nothing after the failure, no confirmation read either.
    EXPECT_EQ(sent, c.sent);
  }
}

TEST(Volume, PlayerChangesGoToThePlayersOwnAddress) {
  struct Case {
    const char* name;
    std::function<Result<void>(WexoCore&, const std::string&)> call;
    Pairs args;
  };
  // A player's volume has the same limit as the group's, so 150 is sent as "100", while 7 passes
  // unchanged. These requests also name a channel, which the group requests do not have.
  const std::vector<Case> cases = {
      {"volume",
       [](WexoCore& c, const std::string& id) { return c.set_player_volume(id, 150); },
       {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "100"}}},
      {"volume 7",
       [](WexoCore& c, const std::string& id) { return c.set_player_volume(id, 7); },
       {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "7"}}},
      {"mute",
       [](WexoCore& c, const std::string& id) { return c.set_player_mute(id, true); },
       {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredMute", "1"}}},
      {"unmute",
       [](WexoCore& c, const std::string& id) { return c.set_player_mute(id, false); },
       {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredMute", "0"}}},
  };
  ControlRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = rig.sim().log().size();
    // The kitchen follows the living room, yet it is the kitchen that is told.
    const Result<void> result = c.call(*rig.core, rig.kitchen().uuid());
    EXPECT_TRUE(result.ok()) << result.error().display();
    const std::vector<sim::Request> sent = rig.since(from);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].speaker, rig.kitchen().index());
    EXPECT_EQ(sent[0].path, kRendering);
    EXPECT_EQ(sent[0].args, c.args);

    // The same call with an id the core does not know must fail before anything is sent. The mark
    // is taken anew so that the successful request above is not counted.
    const size_t before = rig.sim().log().size();
    const Result<void> unknown = c.call(*rig.core, "RINCON_NOBODY01400");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error(), WexoError::not_found("RINCON_NOBODY01400"));
    EXPECT_EQ(rig.sim().log().size(), before);
  }
}

TEST(Volume, AnUnreachableSpeakerIsTheOneAddressed) {
  ControlRig rig;
  rig.living().stop();
  // The call names the member but is addressed to the coordinator, so the error carries the living
  // room's id.
  const Result<void> group = rig.core->set_group_volume(rig.kitchen().uuid(), 10);
  ASSERT_FALSE(group.ok());
  EXPECT_EQ(group.error(), WexoError::unreachable(rig.living().uuid()));
  // Back up before the kitchen goes down, so that the second error can only be about the kitchen
  // itself.
  rig.living().start();
  rig.kitchen().stop();
  const Result<void> player = rig.core->set_player_mute(rig.kitchen().uuid(), true);
  ASSERT_FALSE(player.ok());
  EXPECT_EQ(player.error(), WexoError::unreachable(rig.kitchen().uuid()));
}

// ---- grouping

TEST(Grouping, AJoinTellsTheJoiningPlayer) {
  ControlRig rig;
  const size_t from = rig.sim().log().size();
  // Any id of the target group will do; the URI names its coordinator.
  ASSERT_TRUE(rig.core->join(rig.bedroom().uuid(), rig.kitchen().uuid()).ok());
  const std::vector<sim::Request> sent = rig.since(from);
  // A join is one request to the joining player; the living room is not told anything.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].speaker, rig.bedroom().index());
  EXPECT_EQ(sent[0].path, "/MediaRenderer/AVTransport/Control");
  EXPECT_EQ(sent[0].action, "SetAVTransportURI");
  EXPECT_EQ(sent[0].args, (Pairs{{"InstanceID", "0"},
                                 {"CurrentURI", "x-rincon:" + rig.living().uuid()},
                                 {"CurrentURIMetaData", ""}}));
  EXPECT_EQ(coordinator_of(rig, rig.bedroom().uuid()), rig.living().uuid());
}

TEST(Grouping, ALeaveTellsTheLeavingPlayer) {
  ControlRig rig;
  const size_t from = rig.sim().log().size();
  ASSERT_TRUE(rig.core->leave(rig.kitchen().uuid()).ok());
  const std::vector<sim::Request> sent = rig.since(from);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].speaker, rig.kitchen().index());
  EXPECT_EQ(sent[0].action, "BecomeCoordinatorOfStandaloneGroup");
  EXPECT_EQ(sent[0].args, (Pairs{{"InstanceID", "0"}}));
  EXPECT_EQ(coordinator_of(rig, rig.kitchen().uuid()), rig.kitchen().uuid());
}

TEST(Grouping, ChangesThatChangeNothingSendNothing) {
  struct Case {
    const char* name;
    std::function<Result<void>(Rig&)> call;
  };
  // In each row the grouping asked for is the one already stored. The order of the member list
  // plays no part, and a list that omits the coordinator still keeps it: {kitchen} for the living
  // room's group means living room and kitchen, which is what is there.
  const std::vector<Case> cases = {
      {"join a member", [](Rig& r) { return r.core->join(r.kitchen().uuid(), r.living().uuid()); }},
      {"join the coordinator",
       [](Rig& r) { return r.core->join(r.living().uuid(), r.living_group().id); }},
      {"leave alone", [](Rig& r) { return r.core->leave(r.bedroom().uuid()); }},
      {"members in another order",
       [](Rig& r) {
         return r.core->set_group_members(r.kitchen().uuid(),
                                          {r.kitchen().uuid(), r.living().uuid()});
       }},
      {"members without the coordinator",
       [](Rig& r) { return r.core->set_group_members(r.living().uuid(), {r.kitchen().uuid()}); }},
  };
  // One rig is enough for all the rows, since none of them may change the grouping the next one
  // starts from.
  ControlRig rig;
  // With polling on, a no-op mistaken for a change would also start a topology read, and the count
  // below would catch it.
  rig.engine->set_polling(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = rig.sim().log().size();
    const Result<void> result = c.call(rig);
    EXPECT_TRUE(result.ok()) << result.error().display();
    // Not even a topology read follows.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rig.since(from).size(), 0u);
  }
}

TEST(Grouping, APlayerInNoStoredGroupIsStillToldToLeave) {
  ControlRig rig;
  const std::string bedroom = rig.bedroom().uuid();
  // Works on a copy of the stored household, takes out the group the bedroom coordinates and puts
  // the result back. The bedroom is still a known player but belongs to no stored group, so the
  // core cannot conclude that it is already alone and has to send the command.
  Household household = rig.engine->snapshot().at(0);
  std::erase_if(household.groups,
                [&](const wexo_model::Group& g) { return g.coordinator_id == bedroom; });
  seed(*rig.engine, {household});
  const size_t from = rig.sim().log().size();
  ASSERT_TRUE(rig.core->leave(bedroom).ok());
  EXPECT_EQ(actions_since(rig, from),
            (std::vector<std::pair<size_t, std::string>>{
                {rig.bedroom().index(), "BecomeCoordinatorOfStandaloneGroup"}}));
}

TEST(Grouping, RefusalsSendNothing) {
  ControlRig rig;
  sim::Sim garage(garage_household());
  // The core now knows two households at once. The garage's ids can be resolved, so joining across
  // fails as unsupported and not as not found.
  add_household(rig, garage);
  const std::string garage_id = garage.speaker(0).uuid();
  const WexoError across = WexoError::unsupported("grouping across households");
  // The calls capture the rig and the garage's id by reference, so the rows have to be built after
  // both.
  struct Case {
    const char* name;
    std::function<Result<void>()> call;
    WexoError expected;
  };
  // The order of lookup shows in the third row: with both ids unknown, the error names the group
  // and not the player.
  const std::vector<Case> cases = {
      {"into another household's group",
       [&] { return rig.core->join(garage_id, rig.living().uuid()); }, across},
      {"a group of another household",
       [&] { return rig.core->join(rig.bedroom().uuid(), garage_id); }, across},
      {"both unknown: the group is named",
       [&] { return rig.core->join("RINCON_NOBODY01400", "RINCON_NOGROUP01400"); },
       WexoError::not_found("RINCON_NOGROUP01400")},
      {"unknown player", [&] { return rig.core->join("RINCON_NOBODY01400", rig.living().uuid()); },
       WexoError::not_found("RINCON_NOBODY01400")},
      {"unknown leaver", [&] { return rig.core->leave("RINCON_NOBODY01400"); },
       WexoError::not_found("RINCON_NOBODY01400")},
      {"unknown group's members",
       [&] { return rig.core->set_group_members("RINCON_NOGROUP01400", {}); },
       WexoError::not_found("RINCON_NOGROUP01400")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = rig.sim().log().size();
    // The garage is a simulator with a log of its own, so a refusal has to leave two logs
    // unchanged.
    const size_t garage_from = garage.log().size();
    const Result<void> result = c.call();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected);
    EXPECT_EQ(rig.since(from).size(), 0u);
    EXPECT_EQ(garage.log().size(), garage_from);
  }
}

// Living Room + Kitchen, Bedroom alone, Study alone.
sim::Household four_rooms() {
  sim::Household h = sim::Household::three_rooms();
  h.add("Study");
  return h;
}

TEST(Grouping, SetMembersLeavesBeforeItJoins) {
  struct Case {
    const char* name;
    std::function<std::vector<std::string>(Rig&)> members;
    std::function<std::vector<std::pair<size_t, std::string>>(Rig&)> sent;
  };
  const auto leave = [](sim::Speaker& s) {
    return std::pair<size_t, std::string>{s.index(), "BecomeCoordinatorOfStandaloneGroup"};
  };
  const auto join = [](sim::Speaker& s) {
    return std::pair<size_t, std::string>{s.index(), "SetAVTransportURI"};
  };
  // Leaves come first, then joins in the order of the list: in the first row the kitchen leaves,
  // then the study joins before the bedroom because it is listed first. The coordinator stays
  // whether it is listed twice or left out, so an empty list only sends the other members away. A
  // newcomer listed twice joins once.
  const std::vector<Case> cases = {
      {"swap the kitchen for the bedroom and the study",
       [](Rig& r) {
         return std::vector<std::string>{r.sim().speaker("Study").uuid(), r.bedroom().uuid()};
       },
       [&](Rig& r) {
         return std::vector{leave(r.kitchen()), join(r.sim().speaker("Study")), join(r.bedroom())};
       }},
      {"nobody", [](Rig&) { return std::vector<std::string>{}; },
       [&](Rig& r) { return std::vector{leave(r.kitchen())}; }},
      {"only the coordinator",
       [](Rig& r) {
         return std::vector<std::string>{r.living().uuid(), r.living().uuid()};
       },
       [&](Rig& r) { return std::vector{leave(r.kitchen())}; }},
      {"a newcomer named twice joins once",
       [](Rig& r) {
         return std::vector<std::string>{r.kitchen().uuid(), r.bedroom().uuid(),
                                         r.bedroom().uuid()};
       },
       [&](Rig& r) { return std::vector{join(r.bedroom())}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, since these calls do change the grouping.
    ControlRig rig(kRigTimeoutMs, four_rooms());
    const std::vector<std::string> members = c.members(rig);
    const size_t from = rig.sim().log().size();
    ASSERT_TRUE(rig.core->set_group_members(rig.living_group().id, members).ok());
    EXPECT_EQ(actions_since(rig, from), c.sent(rig));
    // The speakers now group as asked.
    for (size_t i = 0; i < rig.sim().size(); ++i) {
      const std::string uuid = rig.sim().speaker(i).uuid();
      // The two truth values must be equal, so the check fails both for a listed player left
      // outside and for an unlisted one still in the group.
      const bool wanted = uuid == rig.living().uuid() ||
                          std::find(members.begin(), members.end(), uuid) != members.end();
      EXPECT_EQ(coordinator_of(rig, uuid) == rig.living().uuid(), wanted) << uuid;
    }
  }
}

TEST(Grouping, SetMembersKeepsTheChangesBeforeAFailure) {
  struct Case {
    const char* name;
    bool fault_bedroom;  // the bedroom refuses to join; else a player of another household
    WexoError expected;
  };
  const std::vector<Case> cases = {
      {"a player of another household", false,
       WexoError::unsupported("grouping across households")},
      {"a refused join", true, WexoError::upnp_fault(701, "Transition not available")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlRig rig(kRigTimeoutMs, four_rooms());
    sim::Sim garage(garage_household());
    add_household(rig, garage);
    const size_t garage_from = garage.log().size();
    sim::Speaker& study = rig.sim().speaker("Study");
    // The failing player is second in both lists. The study before it shows that an earlier change
    // is kept, and the player after it must not be reached: the bedroom in one row, the garage's
    // player in the other. The kitchen is in neither list and so leaves before any join.
    std::vector<std::string> members;
    if (c.fault_bedroom) {
      rig.bedroom().script("AVTransport", "SetAVTransportURI",
                           sim::Fault{701, "Transition not available"});
      members = {study.uuid(), rig.bedroom().uuid(), garage.speaker(0).uuid()};
    } else {
      members = {study.uuid(), garage.speaker(0).uuid(), rig.bedroom().uuid()};
    }
    const Result<void> result = rig.core->set_group_members(rig.living().uuid(), members);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected);
    // The kitchen left and the study joined; the bedroom is where it was and nothing reached
    // the other household.
    EXPECT_EQ(coordinator_of(rig, rig.kitchen().uuid()), rig.kitchen().uuid());
    EXPECT_EQ(coordinator_of(rig, study.uuid()), rig.living().uuid());
    EXPECT_EQ(coordinator_of(rig, rig.bedroom().uuid()), rig.bedroom().uuid());
    EXPECT_EQ(garage.log().size(), garage_from);
  }
}

// ---- follow-up reads while polling

TEST(Confirmation, EachChangeStartsItsReadWhilePolling) {
  struct Case {
    const char* name;
    std::function<Result<void>(Rig&)> call;
    std::map<std::pair<size_t, std::string>, int> reads;  // (speaker, action) -> count
    // Only the topology read is counted: a topology read refreshes the household after it.
    bool topology = false;
  };
  // Speaker 0 is the living room, which coordinates, and speaker 1 the kitchen. A change to the
  // group gives each of the group's reads once at speaker 0; a change to one player adds that
  // player's own volume and mute at speaker 1.
  std::map<std::pair<size_t, std::string>, int> group_refresh;
  for (const std::string& read : group_reads()) {
    group_refresh[{0, read}] = 1;
  }
  std::map<std::pair<size_t, std::string>, int> player_refresh = group_refresh;
  player_refresh[{1, "GetVolume"}] = 1;
  player_refresh[{1, "GetMute"}] = 1;
  // A step of 0 is a successful command like the others and starts a refresh. In the last row the
  // kitchen leaves and two players join, and each of those three changes starts its own topology
  // read, hence the counts of 3.
  const std::vector<Case> cases = {
      {"group volume", [](Rig& r) { return r.core->set_group_volume(r.kitchen().uuid(), 30); },
       group_refresh},
      {"group step", [](Rig& r) { return r.core->adjust_group_volume(r.kitchen().uuid(), 0); },
       group_refresh},
      {"group mute", [](Rig& r) { return r.core->set_group_mute(r.kitchen().uuid(), true); },
       group_refresh},
      {"player volume", [](Rig& r) { return r.core->set_player_volume(r.kitchen().uuid(), 30); },
       player_refresh},
      {"player mute", [](Rig& r) { return r.core->set_player_mute(r.kitchen().uuid(), true); },
       player_refresh},
      {"join",
       [](Rig& r) { return r.core->join(r.bedroom().uuid(), r.living().uuid()); },
       {{{0, "GetZoneGroupState"}, 1}, {{0, "GetHouseholdID"}, 1}},
       true},
      {"leave",
       [](Rig& r) { return r.core->leave(r.kitchen().uuid()); },
       {{{0, "GetZoneGroupState"}, 1}, {{0, "GetHouseholdID"}, 1}},
       true},
      {"three membership changes",
       [](Rig& r) {
         return r.core->set_group_members(r.living().uuid(),
                                          {r.bedroom().uuid(), r.sim().speaker("Study").uuid()});
       },
       {{{0, "GetZoneGroupState"}, 3}, {{0, "GetHouseholdID"}, 3}},
       true},
  };
  for (const bool polling : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (polling ? " while polling" : " in event mode"));
      ControlRig rig(kRigTimeoutMs, four_rooms());
      rig.engine->set_polling(polling);
      const size_t from = rig.sim().log().size();
      const Result<void> result = c.call(rig);
      EXPECT_TRUE(result.ok()) << result.error().display();
      // With polling on, a topology row counts only the two topology reads, since other reads
      // follow from them. In event mode each action starting with "Get" counts, in topology rows
      // too, as none may be sent.
      const auto counted = [&c, polling](const sim::Request& r) {
        const bool topology_read = r.action == "GetZoneGroupState" || r.action == "GetHouseholdID";
        return r.action.starts_with("Get") && (topology_read || !c.topology || !polling);
      };
      if (polling) {
        // The reads the changes start, however long they take to arrive; then a while for any
        // read too many.
        size_t expected = 0;
        // Adds up the reads to wait for, for instance 3 + 3 = 6 in the last row.
        for (const auto& [read, n] : c.reads) {
          expected += static_cast<size_t>(n);
        }
        (void)eventually([&] {
          // The outcome of this wait is dropped: if reads are missing, the comparison of the maps
          // below fails and shows which.
          const std::vector<sim::Request> sent = rig.since(from);
          return static_cast<size_t>(std::count_if(sent.begin(), sent.end(), counted)) >= expected;
        });
      }
      // In event mode this is the only wait, and the time in which an unwanted read could show up.
      std::this_thread::sleep_for(400ms);
      std::map<std::pair<size_t, std::string>, int> reads;
      size_t last_volume_read = 0;
      size_t first_group_read = SIZE_MAX;
      const std::vector<sim::Request> sent = rig.since(from);
      for (size_t i = 0; i < sent.size(); ++i) {
        const sim::Request& r = sent[i];
        if (counted(r)) {
          reads[{r.speaker, r.action}] += 1;
        }
        // Order matters only for the volume and mute rows; topology rows just count.
        if (c.topology) {
          continue;
        }
        // Notes the position of the later of the player's two reads and of the earliest
        // GetTransportInfo, which marks the start of the group refresh. Starting the latter at
        // SIZE_MAX lets `std::min` take the first one found.
        if (r.action == "GetVolume" || r.action == "GetMute") {
          last_volume_read = i;
        } else if (r.action == "GetTransportInfo") {
          first_group_read = std::min(first_group_read, i);
        }
      }
      EXPECT_EQ(reads, polling ? c.reads : decltype(reads){});
      // A player's own volume and mute are read before its group.
      if (reads.contains({1, "GetVolume"})) {
        EXPECT_LT(last_volume_read, first_group_read);
      }
    }
  }
}

// ---- event mode: the speakers' topology notification brings the new grouping

TEST(Grouping, InEventModeTheTopologyNotifyReachesTheListener) {
  // Starts a core with its own listener instead of using the rig, because the path under test runs
  // from the speaker's NOTIFY to the listener's callback.
  sim::Sim s(sim::Household::three_rooms());
  auto listener = std::make_shared<RecordingListener>();
  Output::install_log();
  wexo_model::CoreConfig config;
  // With SSDP disabled, this one address is what the core has to find the household by.
  config.manual_ips = {s.speaker(0).address()};
  config.disable_ssdp = true;
  config.command_timeout_ms = 1000;
  engine::EngineTiming timing;
  timing.short_wait = 100ms;
  timing.short_wait_window = 1s;
  timing.search_time = 200ms;
  std::shared_ptr<WexoCore> core = core_start(config, listener, StartOptions{timing, {}});
  ASSERT_TRUE(listener->wait_status(CoreStatus::Kind::Ready));
  sim::Speaker& living = s.speaker("Living Room");
  sim::Speaker& bedroom = s.speaker("Bedroom");
  // The join must wait until the living room has a topology subscriber, or there would be nobody
  // to send the NOTIFY to.
  ASSERT_TRUE(eventually(
      [&] {
        for (const sim::SubscriptionInfo& sub : living.subscriptions()) {
          if (sub.service == "ZoneGroupTopology") {
            return true;
          }
        }
        return false;
      },
      10s));
  // While polling, the core's own reads could bring the new grouping, and the test would prove
  // nothing about the notification.
  ASSERT_FALSE(core->engine()->polling());

  // Two marks: this one keeps the start-up reads out of the check on `GetZoneGroupState`, the next
  // keeps start-up callbacks out of the wait for the new grouping.
  const size_t from_request = s.log().size();
  const size_t from_callback = listener->size();
  ASSERT_TRUE(core->join(bedroom.uuid(), living.uuid()).ok());
  // Accepts only a household delta that has the bedroom as a member of the living room's group.
  // Other callbacks, and household updates that still show the old grouping, are passed over and
  // the wait goes on.
  const auto grouped = [&](const Callback& c) {
    const auto* updated = c.delta_as<HouseholdUpdated>();
    if (updated == nullptr) {
      return false;
    }
    for (const wexo_model::Group& g : updated->household.groups) {
      if (g.coordinator_id == living.uuid() && std::find(g.member_ids.begin(), g.member_ids.end(),
                                                         bedroom.uuid()) != g.member_ids.end()) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(listener->wait_for(grouped, 10s, from_callback));
  // The notification brought it: the core read no topology of its own.
  const std::vector<sim::Request> all = s.log().all();
  for (size_t i = from_request; i < all.size(); ++i) {
    EXPECT_NE(all[i].action, "GetZoneGroupState");
  }
  // Ends the core while the simulator it talks to still exists.
  core->shutdown();
}

}  // namespace
}  // namespace wexo_core::testing

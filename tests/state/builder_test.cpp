/*
 * Exercises the step that turns parsed zone groups, optional device descriptions and an optional
 * previous household into one Household record. The helpers build synthetic topology entries,
 * which most tests pass to build_household at the fixed time kNow before comparing players and
 * groups as whole records or by id. Players are expected in topology order while groups are sorted
 * by name, so players can be indexed by their place in the listing but groups are often fetched
 * with group_by_id. Two tests call player_ip and sort_key directly, and the last one runs a
 * captured document through the real parser first.
 */
#include "state/builder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "state/base_url.h"
#include "upnp/zgt.h"

namespace wexo_state {
namespace {

using namespace wexo_model;
using wexo_upnp::device::DeviceDescription;
using wexo_upnp::zgt::ZoneGroup;
using wexo_upnp::zgt::ZoneMember;

// Build time in milliseconds, passed in explicitly so that results do not depend on the real
// clock.
constexpr uint64_t kNow = 1'700'000'000'000;

// The location uses port 1400, so the resulting player ip is plain host-A for uuid A. Fields left
// unset, such as generation and satellites, keep the ZoneMember defaults.
ZoneMember member(const std::string& uuid, bool invisible = false) {
  ZoneMember m;
  m.uuid = uuid;
  m.location = "http://host-" + uuid + ":1400/xml/device_description.xml";
  m.zone_name = uuid + " room";
  m.software_version = "80.1-55010";
  m.invisible = invisible;
  return m;
}

ZoneGroup zone_group(const std::string& id, const std::string& coordinator,
                     std::vector<ZoneMember> members) {
  return ZoneGroup{id, coordinator, std::move(members)};
}

// A group of one visible speaker that coordinates itself, so its display name is exactly the room
// and its id is the speaker's id plus ":1". This lets the sorting tests control the sort key
// directly.
ZoneGroup named_group(const std::string& id, const std::string& room) {
  ZoneMember m = member(id);
  m.zone_name = room;
  return zone_group(id + ":1", id, {m});
}

std::vector<std::string> player_ids(const Household& household) {
  std::vector<std::string> ids;
  for (const Player& p : household.players) {
    ids.push_back(p.id);
  }
  return ids;
}

std::vector<std::string> group_ids(const Household& household) {
  std::vector<std::string> ids;
  for (const Group& g : household.groups) {
    ids.push_back(g.id);
  }
  return ids;
}

// Returns a pointer into the household passed in, valid only while that household lives and its
// groups stay unchanged. Null means no such group was built.
const Group* group_by_id(const Household& household, std::string_view id) {
  for (const Group& g : household.groups) {
    if (g.id == id) {
      return &g;
    }
  }
  return nullptr;
}

TEST(PlayerIp, HostWithPortOnlyWhenNot1400) {
  // The port is dropped only when it equals 1400, and a missing scheme or port is accepted. User
  // info before the host is refused, and so is a question mark right after the port, even though a
  // slash follows later in the text.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"http://192.168.1.20:1400/xml/device_description.xml", "192.168.1.20"},
      {"http://192.168.1.20:1401/xml/device_description.xml", "192.168.1.20:1401"},
      {"http://[fe80::1]:1400/xml/device_description.xml", "[fe80::1]"},
      {"http://[fe80::1]:1401/xml", "[fe80::1]:1401"},
      {"192.168.1.20:1400", "192.168.1.20"},
      {"http://192.168.1.20", "192.168.1.20"},
      {"http://admin@192.168.1.20:1400/xml", std::nullopt},
      {"http://192.168.1.20:1400?x=/", std::nullopt},
  };
  for (const auto& [location, ip] : cases) {
    ZoneMember m;
    m.location = location;
    EXPECT_EQ(player_ip(m), ip) << location;
  }
}

TEST(BuildHousehold, NoZoneGroups) {
  // Without any topology the household still exists, just empty: generation Unknown, stamped with
  // the build time and not stale.
  const Household household = build_household("HH", {}, {}, nullptr, kNow);
  EXPECT_EQ(household, (Household{"HH", SonosGen::Unknown, {}, {}, kNow, false}));
}

TEST(BuildHousehold, EverySpeakerOnceFromItsFirstEntry) {
  ZoneMember a = member("A");
  ZoneMember s1 = member("S1", true);
  s1.satellites.push_back(member("DEEP", true));  // below a satellite: not a speaker of ours
  a.satellites = {s1, member("S2", true)};
  // The same speaker listed again, now visible and under another room name, so that the first
  // listing can be told from the later one.
  ZoneMember s1_again = member("S1");
  s1_again.zone_name = "Elsewhere";
  const Household household =
      build_household("HH",
                      {zone_group("A:1", "A", {a, member("B")}),
                       zone_group("C:1", "C", {s1_again, member("C"), member("A")})},
                      {}, nullptr, kNow);
  // Satellites come directly after the entry that holds them, before the next member B. The later
  // listings of S1 and A add no second player.
  EXPECT_EQ(player_ids(household), (std::vector<std::string>{"A", "S1", "S2", "B", "C"}));
  EXPECT_EQ(household.players[1].room_name, "S1 room");
  EXPECT_FALSE(household.players[1].is_visible);
  // The second listing still counts as a member of its group.
  ASSERT_NE(group_by_id(household, "C:1"), nullptr);
  // Membership depends on the visibility of the entry in this group: S1 is an invisible player,
  // yet its visible listing here puts it in C:1. The coordinator C moves to the front and the rest
  // keep their order.
  EXPECT_EQ(group_by_id(household, "C:1")->member_ids, (std::vector<std::string>{"C", "S1", "A"}));
}

TEST(BuildHousehold, PlayerFromEntryAndDescription) {
  ZoneMember a = member("A");
  a.location = "http://192.168.1.20:1401/xml/device_description.xml";
  a.icon = "x-rincon-roomicon:kitchen";
  DeviceDescription description;
  description.model_name = "Roam";
  description.model_number = "S27";
  description.service_ids = {"AudioIn", "HTControl"};
  const Household household = build_household("HH", {zone_group("A:1", "A", {a, member("B")})},
                                              {{"A", description}}, nullptr, kNow);

  // The values are positional and follow the field order of Player, so a field inserted in the
  // middle of that struct shifts what is compared here.
  Player expected_a{"A", "A room", "Roam", "S27", "192.168.1.20:1401", "80.1-55010", a.icon, true,
                    {},  0,        false,  true};
  // The third flag, fixed volume, stays false: a description does not supply it, and there is no
  // previous household to take it from.
  expected_a.capabilities = {true, true, false, true};
  EXPECT_EQ(household.players[0], expected_a);
  // Nothing known about B but the topology.
  const Player expected_b{"B",          "B room", "", "", "host-B", "80.1-55010",
                          std::nullopt, true,     {}, 0,  false,    true};
  EXPECT_EQ(household.players[1], expected_b);
}

TEST(BuildHousehold, GroupMembersCoordinatorFirst) {
  const Household household =
      build_household("HH",
                      {
                          // Coordinator listed third.
                          zone_group("C:1", "C", {member("A"), member("B"), member("C")}),
                          // Invisible coordinator: the visible members in document order.
                          zone_group("X:1", "X", {member("X", true), member("E"), member("D")}),
                          // Nothing visible: no group, but its speaker is a player.
                          zone_group("I:1", "I", {member("I", true)}),
                          // A coordinator that is not listed at all.
                          zone_group("Q:1", "Q", {member("F")}),
                      },
                      {}, nullptr, kNow);
  EXPECT_EQ(player_ids(household),
            (std::vector<std::string>{"A", "B", "C", "X", "E", "D", "I", "F"}));
  EXPECT_FALSE(household.players[6].is_visible);

  // Display names follow from the ordered members: a single one gives its room, two are joined by
  // a plus, and with three the first is followed by the count of the others, as in "C room + 2".
  const struct {
    std::string_view id;
    std::vector<std::string> members;
    std::string_view name;
  } expected[] = {
      {"C:1", {"C", "A", "B"}, "C room + 2"},
      {"X:1", {"E", "D"}, "E room + D room"},
      {"Q:1", {"F"}, "F room"},
  };
  ASSERT_EQ(household.groups.size(), std::size(expected));
  for (const auto& e : expected) {
    const Group* group = group_by_id(household, e.id);
    ASSERT_NE(group, nullptr) << e.id;
    EXPECT_EQ(group->member_ids, e.members) << e.id;
    EXPECT_EQ(group->display_name, e.name) << e.id;
  }
  // The coordinator id is kept even when the coordinator is not among member_ids, so code that
  // uses both must not assume that one contains the other.
  EXPECT_EQ(group_by_id(household, "X:1")->coordinator_id, "X");
}

TEST(BuildHousehold, NewGroupStartsStopped) {
  const Household household =
      build_household("HH", {zone_group("A:1", "A", {member("A")})}, {}, nullptr, kNow);
  // The whole record is compared, so the fields not set here are covered as well: they must come
  // out with the defaults of Group.
  Group expected;
  expected.id = "A:1";
  expected.coordinator_id = "A";
  expected.member_ids = {"A"};
  expected.display_name = "A room";
  expected.transport = TransportState::Stopped;
  expected.position_sampled_at_ms = kNow;
  expected.source = SourceKind::Queue;
  ASSERT_EQ(household.groups.size(), 1u);
  EXPECT_EQ(household.groups[0], expected);
  EXPECT_EQ(household.last_updated_ms, kNow);
  EXPECT_FALSE(household.stale);
}

TEST(BuildHousehold, SortsByLowerCasedNameKeepingTies) {
  // Plain byte order would put "bedroom" after the capitalised names; lower-cased it comes second.
  // The two Office groups have equal keys, so O1 stays ahead of O2 as listed.
  const Household household = build_household("HH",
                                              {
                                                  named_group("O1", "Office"),
                                                  named_group("BE", "bedroom"),
                                                  named_group("KI", "Kitchen"),
                                                  named_group("AT", "Attic"),
                                                  named_group("O2", "Office"),
                                              },
                                              {}, nullptr, kNow);
  EXPECT_EQ(group_ids(household),
            (std::vector<std::string>{"AT:1", "BE:1", "KI:1", "O1:1", "O2:1"}));
  // Players stay in topology order.
  EXPECT_EQ(player_ids(household), (std::vector<std::string>{"O1", "BE", "KI", "AT", "O2"}));

  // Enough groups that an unstable sort would shuffle the ties.
  std::vector<ZoneGroup> many;
  std::vector<std::string> expected;
  // "Room" and "room" alternate but share one key, so all 40 groups must keep their input order.
  for (int i = 0; i < 40; ++i) {
    many.push_back(named_group(fmt::format("R{:02}", i), i % 2 == 0 ? "Room" : "room"));
    expected.push_back(fmt::format("R{:02}:1", i));
  }
  // Attic is listed last but has to come first, which shows that sorting took place and the input
  // order was not merely passed through.
  many.push_back(named_group("AA", "Attic"));
  expected.insert(expected.begin(), "AA:1");
  EXPECT_EQ(group_ids(build_household("HH", many, {}, nullptr, kNow)), expected);
}

TEST(BuildHousehold, SortsNonAsciiNamesByLowerCasedUtf8) {
  // Upper-case "Ä" (C3 84) sorts before lower-case "ä" (C3 A4) unless both are lower-cased; every
  // non-ASCII letter sorts after ASCII ones, byte by byte.
  const Household household = build_household(
      "HH", {named_group("AE", "Ärzte"), named_group("AB", "äbc"), named_group("ZI", "Zimmer")}, {},
      nullptr, kNow);
  // The keys are "zimmer", "äbc" and "ärzte". The z is 7A and so comes before the C3 that starts
  // an ä; after the shared C3 A4, the b of "äbc" comes before the r of "ärzte".
  EXPECT_EQ(group_ids(household), (std::vector<std::string>{"ZI:1", "AB:1", "AE:1"}));
}

TEST(SortKey, FullUnicodeLowerCase) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Kitchen", "kitchen"},
      {"ÄRZTE", "ärzte"},
      {"ΟΔΟΣ", "οδος"},                  // final sigma in context
      {"İstanbul", "i\xcc\x87stanbul"},  // dotted capital I: two code points
      {"", ""},
  };
  for (const auto& [name, key] : cases) {
    EXPECT_EQ(sort_key(name), key) << name;
  }
}

TEST(BuildHousehold, GenerationOfFirstKnownEntry) {
  const auto with_gen = [](std::string uuid, SonosGen gen) {
    ZoneMember m = member(uuid);
    m.generation = gen;
    return m;
  };
  DeviceDescription s2;
  s2.generation = SonosGen::S2;
  DeviceDescription unknown;
  // Entries are asked in listing order and Unknown ones are passed over, so Unknown then S2 gives
  // S2, while S1 then S2 gives S1. For one speaker the description outranks the topology entry,
  // unless the description itself has no known generation; then the entry's S1 still counts.
  const struct {
    std::vector<ZoneMember> members;
    Descriptions descriptions;
    SonosGen expected;
  } cases[] = {
      {{with_gen("A", SonosGen::S1), with_gen("B", SonosGen::S2)}, {}, SonosGen::S1},
      {{with_gen("A", SonosGen::Unknown), with_gen("B", SonosGen::S2)}, {}, SonosGen::S2},
      {{with_gen("A", SonosGen::S1)}, {{"A", s2}}, SonosGen::S2},
      {{with_gen("A", SonosGen::S1)}, {{"A", unknown}}, SonosGen::S1},
      {{with_gen("A", SonosGen::Unknown)}, {}, SonosGen::Unknown},
  };
  for (const auto& c : cases) {
    const Household household =
        build_household("HH", {zone_group("A:1", "A", c.members)}, c.descriptions, nullptr, kNow);
    EXPECT_EQ(household.generation, c.expected) << c.members.size();
  }
}

TEST(BuildHousehold, CarriesOverFromPreviousHousehold) {
  // Built a minute earlier and then edited by hand, so that carried values can be told from those
  // of a fresh build.
  Household previous =
      build_household("HH", {zone_group("A:1", "A", {member("A")})}, {}, nullptr, kNow - 60'000);
  Player& old_a = previous.players[0];
  old_a.model_name = "Five";
  old_a.model_number = "S24";
  old_a.capabilities = {true, false, true, false};
  old_a.volume = 30;
  old_a.muted = true;
  old_a.online = false;
  Group& old_group = previous.groups[0];
  old_group.transport = TransportState::Playing;
  old_group.play_mode = {true, RepeatMode::All};
  old_group.crossfade = true;
  old_group.now_playing = NowPlaying{"Song",
                                     "Artist",
                                     std::nullopt,
                                     std::nullopt,
                                     200'000,
                                     std::nullopt,
                                     "x-file-cifs://nas/a.flac",
                                     3};
  old_group.position_ms = 42'000;
  old_group.position_sampled_at_ms = kNow - 5'000;
  old_group.group_volume = 25;
  old_group.group_muted = true;
  old_group.sleep_timer_remaining_s = 600;
  old_group.sleep_timer_sampled_at_ms = kNow - 4'000;
  old_group.source = SourceKind::Queue;

  // B joins A's group, which gets a new id.
  const Household household = build_household(
      "HH", {zone_group("A:2", "A", {member("B"), member("A")})}, {}, &previous, kNow);
  // Playback state survives although A:1 has become A:2, so matching old groups by id alone would
  // not do; what the two have in common is the coordinator A. Position and sleep timer keep their
  // old sampling times: stamping 42 000 ms with kNow would set playback back by the 5 s that have
  // passed since.
  Group expected_group = old_group;
  expected_group.id = "A:2";
  expected_group.member_ids = {"A", "B"};
  expected_group.display_name = "A room + B room";
  ASSERT_EQ(household.groups.size(), 1u);
  EXPECT_EQ(household.groups[0], expected_group);

  Player expected_a = old_a;
  // Online is not carried over: being listed in the topology with a usable address makes A online
  // again. A is at index 1 below because B is listed first.
  expected_a.online = true;
  ASSERT_EQ(household.players.size(), 2u);
  EXPECT_EQ(household.players[1], expected_a);

  // A description replaces the remembered model and capabilities, all but fixed volume.
  DeviceDescription description;
  description.model_name = "Five";
  description.model_number = "S25";
  description.service_ids = {"HTControl"};
  const Household described = build_household("HH", {zone_group("A:2", "A", {member("A")})},
                                              {{"A", description}}, &previous, kNow);
  EXPECT_EQ(described.players[0].model_number, "S25");
  // The old flags {true, false, true, false} turn into {false, true, true, false}: the third,
  // fixed volume, comes from the previous household and the others from the description.
  EXPECT_EQ(described.players[0].capabilities, (PlayerCaps{false, true, true, false}));
  EXPECT_EQ(described.players[0].volume, 30);
}

TEST(BuildHousehold, UnchangedTopologyRebuildsEqual) {
  const std::vector<ZoneGroup> topology = {
      zone_group("A:1", "A", {member("A"), member("B")}),
      zone_group("C:1", "C", {member("C")}),
  };
  // A rebuild from the same topology has to give equal players and groups, as the store compares
  // these to decide whether there is news. The sampling times of the groups must therefore stay at
  // kNow - 60 000 instead of moving to kNow.
  Household stored = build_household("HH", topology, {}, nullptr, kNow - 60'000);
  // Neither value is what a fresh build would give, so the equality below shows that both were
  // carried over.
  stored.players[1].volume = 12;
  stored.groups[1].transport = TransportState::PausedPlayback;
  const Household rebuilt = build_household("HH", topology, {}, &stored, kNow);
  EXPECT_EQ(rebuilt.players, stored.players);
  EXPECT_EQ(rebuilt.groups, stored.groups);
  EXPECT_EQ(rebuilt.last_updated_ms, kNow);

  // Coming back online does have to make a difference, otherwise the store would go on holding the
  // speaker as offline.
  stored.players[0].online = false;
  const Household back_online = build_household("HH", topology, {}, &stored, kNow);
  EXPECT_TRUE(back_online.players[0].online);
  EXPECT_NE(back_online.players, stored.players);
}

TEST(BuildHousehold, EntryWithoutUsableAddressIsLeftOut) {
  // Three ways to have no usable address: user info before the host, an IPv6 bracket that is never
  // closed, and an empty location.
  ZoneMember with_user = member("A");
  with_user.location = "http://admin@192.168.1.20:1400/xml/device_description.xml";
  ZoneMember unclosed = member("U");
  unclosed.location = "http://[fe80::1/xml/device_description.xml";
  ZoneMember empty = member("E");
  empty.location = "";
  ZoneMember good_satellite = member("G", true);
  // A dropped entry does not take its satellites with it: G has a good address of its own and
  // becomes a player although U does not.
  unclosed.satellites = {good_satellite};

  const Household household = build_household(
      "HH",
      {zone_group("A:1", "A", {with_user, member("B"), unclosed, empty}),
       zone_group("E:1", "E", {empty}), zone_group("Z:1", "Z", {member("Z"), member("A")})},
      {}, nullptr, kNow);
  // A comes from its later, usable entry; U and E never become players.
  EXPECT_EQ(player_ids(household), (std::vector<std::string>{"B", "G", "Z", "A"}));
  EXPECT_EQ(household.players[3].ip, "host-A");
  // The rule behind leaving entries out: the ip stored in a player can be turned into a base URL.
  for (const Player& p : household.players) {
    EXPECT_TRUE(base_url_for_ip(p.ip)) << p.id;
  }
  // E:1 is gone because its single entry has no usable address, the same outcome as for a group
  // with no visible member.
  EXPECT_EQ(group_ids(household), (std::vector<std::string>{"A:1", "Z:1"}));
  EXPECT_EQ(group_by_id(household, "A:1")->member_ids, (std::vector<std::string>{"B"}));
  // A is not a member here, since its entry in this group was unusable, yet it is still named as
  // the coordinator.
  EXPECT_EQ(group_by_id(household, "A:1")->coordinator_id, "A");
}

TEST(BuildHousehold, CapturedTopologyWithSatellites) {
  REQUIRE_FIXTURES();
  std::string text =
      testing::fixture_property("zonegroupstate_with_satellites.xml", "ZoneGroupState");
  // The capture was edited by hand and lost its last "</ZoneGroup>".
  const size_t end = text.rfind("</ZoneGroups>");
  // Ends the test if the closing tag is absent, as inserting at npos would throw.
  ASSERT_NE(end, std::string::npos);
  text.insert(end, "</ZoneGroup>");
  const auto groups = wexo_upnp::zgt::parse_zone_group_state(text);
  ASSERT_TRUE(groups) << groups.error().display();

  const Household household = build_household("Sonos_HH", *groups, {}, nullptr, kNow);
  // The capture was anonymised: its first seven entries share one UUID, so they make one player,
  // the invisible BOOST bridge listed first.
  const std::string shared = "RINCON_00000000000001400";
  const struct {
    std::string id;
    std::string room;
    std::string ip;
    bool visible;
  } players[] = {
      {shared, "BOOST", "192.168.1.150", false},
      {"RINCON_000PPP1400", "Home Theatre", "192.168.1.103", true},
      {"RINCON_000QQQ1400", "Home Theatre", "192.168.1.104", false},
      {"RINCON_000RRR1400", "Home Theatre", "192.168.1.105", false},
      {"RINCON_000SSS1400", "Home Theatre", "192.168.1.106", false},
  };
  // The sizes must agree before the loop indexes both lists, or a shorter players vector would be
  // read past its end.
  ASSERT_EQ(household.players.size(), std::size(players));
  for (size_t i = 0; i < std::size(players); ++i) {
    const Player& p = household.players[i];
    EXPECT_EQ(p.id, players[i].id);
    EXPECT_EQ(p.room_name, players[i].room);
    EXPECT_EQ(p.ip, players[i].ip);
    EXPECT_EQ(p.is_visible, players[i].visible);
    EXPECT_TRUE(p.online);
  }
  EXPECT_EQ(household.players[0].icon, "x-rincon-roomicon:viper");
  EXPECT_EQ(household.players[1].software_version, "24.0-71060");
  EXPECT_EQ(household.generation, SonosGen::Unknown);

  // The BOOST's group has no visible member; the five visible entries of the second group all
  // name the shared UUID, whose player is the BOOST.
  ASSERT_EQ(household.groups.size(), 2u);
  const Group& house = household.groups[0];
  EXPECT_EQ(house.id, "RINCON_00000000000001400:66");
  // Members are taken per entry without removing duplicates, so five entries with one UUID give
  // five equal ids. The room name comes from the player record and not from the entries, which is
  // why the invisible BOOST names the group, with "+ 4" for the other entries.
  EXPECT_EQ(house.member_ids, std::vector<std::string>(5, shared));
  EXPECT_EQ(house.display_name, "BOOST + 4");
  const Group& theatre = household.groups[1];
  EXPECT_EQ(theatre.id, "RINCON_000PPP1400:49");
  EXPECT_EQ(theatre.coordinator_id, "RINCON_000PPP1400");
  // The three invisible Home Theatre speakers are players but not members, so the name carries no
  // count.
  EXPECT_EQ(theatre.member_ids, std::vector<std::string>{"RINCON_000PPP1400"});
  EXPECT_EQ(theatre.display_name, "Home Theatre");
}

}  // namespace
}  // namespace wexo_state

/*
 * Feeds zone group XML to the parser and checks the groups, members and nested satellites it
 * builds, then checks how a base URL and a host are cut out of a location string. One shared
 * sample supplies most of the group data and is also wrapped in other elements to test where the
 * groups are looked for. Limits on satellite nesting and on text length are tested with generated
 * input. The URL tests call the cutting functions directly, and once through a member's location.
 */
#include "upnp/zgt.h"

#include <gtest/gtest.h>

#include "model/text.h"

namespace wexo_upnp::zgt {
namespace {

using wexo_model::SonosGen;

// The sample mixes complete entries with awkward ones: an empty icon, a flag spelled true, a
// satellite placed directly in a group, and a second group without attributes whose member has
// spaces around its UUID.
constexpr std::string_view kGroups =
    "<ZoneGroups>"
    "<ZoneGroup Coordinator=\"RINCON_A\" ID=\"RINCON_A:1\">"
    "<ZoneGroupMember UUID=\"RINCON_A\" "
    "Location=\"http://10.0.0.1:1400/xml/device_description.xml\""
    " ZoneName=\"Living Room\" Icon=\"x-rincon-roomicon:living\" SoftwareVersion=\"76.2\""
    " HTSatChanMapSet=\"RINCON_A:LF,RF;RINCON_S1:LR;RINCON_S2:RR\" SWGen=\"2\" BootSeq=\"43\">"
    "<Satellite UUID=\"RINCON_S1\" Location=\"http://10.0.0.2:1400/x\" ZoneName=\"Living Room\""
    " Invisible=\"1\" SWGen=\"2\"/>"
    "<Satellite UUID=\"RINCON_S2\" Location=\"http://10.0.0.3:1400/x\" Invisible=\"1\"/>"
    "</ZoneGroupMember>"
    "<ZoneGroupMember UUID=\"RINCON_B\" Location=\"http://10.0.0.4:1400/x\" ZoneName=\"Kitchen\""
    " Icon=\"\" Invisible=\"true\" ChannelMapSet=\"RINCON_B:LF,LF\" SWGen=\"1\"/>"
    "<Satellite UUID=\"RINCON_NOT_A_MEMBER\"/>"
    "</ZoneGroup>"
    "<VanishedDevices/>"
    "<ZoneGroup><ZoneGroupMember UUID=\" RINCON_C \" Invisible=\"0\"/></ZoneGroup>"
    "</ZoneGroups>";

TEST(ZoneGroupState, Groups) {
  const auto groups = parse_zone_group_state(kGroups);
  ASSERT_TRUE(groups) << groups.error().display();
  ASSERT_EQ(groups->size(), 2u);

  const ZoneGroup& first = (*groups)[0];
  EXPECT_EQ(first.id, "RINCON_A:1");
  EXPECT_EQ(first.coordinator, "RINCON_A");
  // The satellite that sits directly in the group is not taken as a member, so the count stays at
  // two.
  ASSERT_EQ(first.members.size(), 2u);

  const ZoneMember& a = first.members[0];
  EXPECT_EQ(a.uuid, "RINCON_A");
  EXPECT_EQ(a.location, "http://10.0.0.1:1400/xml/device_description.xml");
  EXPECT_EQ(a.base_url(), "http://10.0.0.1:1400");
  EXPECT_EQ(a.zone_name, "Living Room");
  EXPECT_EQ(a.software_version, "76.2");
  EXPECT_EQ(a.icon, "x-rincon-roomicon:living");
  EXPECT_EQ(a.ht_sat_chan_map_set, "RINCON_A:LF,RF;RINCON_S1:LR;RINCON_S2:RR");
  // An absent map is nullopt, whereas other absent attributes, such as the second satellite's zone
  // name, read as empty strings.
  EXPECT_EQ(a.channel_map_set, std::nullopt);
  EXPECT_FALSE(a.invisible);
  EXPECT_EQ(a.generation, SonosGen::S2);
  EXPECT_EQ(a.boot_seq, "43");
  ASSERT_EQ(a.satellites.size(), 2u);
  EXPECT_EQ(a.satellites[0].uuid, "RINCON_S1");
  EXPECT_TRUE(a.satellites[0].invisible);
  EXPECT_EQ(a.satellites[0].generation, SonosGen::S2);
  EXPECT_EQ(a.satellites[1].uuid, "RINCON_S2");
  // This satellite has no SWGen. The values 2 and 1 give S2 and S1, and absence gives Unknown
  // instead of the generation of the enclosing member.
  EXPECT_EQ(a.satellites[1].generation, SonosGen::Unknown);
  EXPECT_EQ(a.satellites[1].zone_name, "");
  EXPECT_EQ(a.satellites[1].boot_seq, "");

  const ZoneMember& b = first.members[1];
  EXPECT_EQ(b.icon, std::nullopt);  // empty
  EXPECT_FALSE(b.invisible);        // "true" is not "1"
  EXPECT_EQ(b.channel_map_set, "RINCON_B:LF,LF");
  EXPECT_EQ(b.generation, SonosGen::S1);

  const ZoneGroup& second = (*groups)[1];
  EXPECT_EQ(second.id, "");
  EXPECT_EQ(second.coordinator, "");
  ASSERT_EQ(second.members.size(), 1u);
  EXPECT_EQ(second.members[0].uuid, " RINCON_C ");  // attribute values are not trimmed
  EXPECT_FALSE(second.members[0].invisible);
  EXPECT_EQ(second.members[0].location, "");
}

TEST(ZoneGroupState, WhereTheGroupsAre) {
  const auto bare = parse_zone_group_state(kGroups);
  // The groups are found at whatever depth they sit. The second wrapper ends with another, empty
  // ZoneGroups, so equality with the bare result shows that the first one in document order is
  // used.
  for (const std::string& wrapped :
       {"<ZoneGroupState>" + std::string(kGroups) + "<VanishedDevices/></ZoneGroupState>",
        "<r><a/><b><c>" + std::string(kGroups) + "</c></b><ZoneGroups/></r>"}) {
    const auto groups = parse_zone_group_state(wrapped);
    ASSERT_TRUE(groups) << wrapped;
    EXPECT_EQ(*groups, *bare);
  }
  // An empty list of groups is a success with no entries; only a missing list is an error.
  const auto empty = parse_zone_group_state("<ZoneGroupState><ZoneGroups/></ZoneGroupState>");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The root itself counts only when it is named ZoneGroups.
  EXPECT_EQ(parse_zone_group_state("<ZoneGroupState><ZoneGroup/></ZoneGroupState>").error().text(),
            "ZoneGroupState has no <ZoneGroups>");
  // A failure of the XML parser is passed on with its own display text behind the ZoneGroupState
  // prefix.
  EXPECT_EQ(parse_zone_group_state("").error().text(), "ZoneGroupState: xml: no root element");
}

TEST(ZoneGroupState, DeeplyNestedSatellitesAreCut) {
  std::string text = "<ZoneGroups><ZoneGroup><ZoneGroupMember UUID='m'>";
  // Far deeper than the limit. The surplus levels are dropped without failing the parse.
  constexpr int kDepth = 100'000;
  for (int i = 0; i < kDepth; ++i) {
    text += "<Satellite UUID='s'>";
  }
  for (int i = 0; i < kDepth; ++i) {
    text += "</Satellite>";
  }
  text += "</ZoneGroupMember></ZoneGroup></ZoneGroups>";
  const auto groups = parse_zone_group_state(text);
  ASSERT_TRUE(groups);
  // Follows the first satellite at each level. The member itself is not counted, so the result is
  // the number of satellite levels kept.
  const ZoneMember* member = &(*groups)[0].members[0];
  size_t depth = 0;
  while (!member->satellites.empty()) {
    member = &member->satellites[0];
    ++depth;
  }
  EXPECT_EQ(depth, kMaxSatelliteDepth);
}

TEST(ZoneGroupState, NamesKeepToTheMetadataBound) {
  const std::string name(100000, 'n');
  const auto groups = parse_zone_group_state(
      "<ZoneGroups><ZoneGroup Coordinator=\"RINCON_A\" ID=\"RINCON_A:1\"><ZoneGroupMember "
      "UUID=\"RINCON_A\" ZoneName=\"" +
      name + "\" SoftwareVersion=\"" + name + "\"/></ZoneGroup></ZoneGroups>");
  ASSERT_TRUE(groups) << groups.error().display();
  ASSERT_EQ(groups->size(), 1u);
  ASSERT_EQ((*groups)[0].members.size(), 1u);
  // The names are plain ASCII, so a bound in bytes is also the number of characters left.
  const std::string cut(wexo_model::kMaxMetadataTextBytes, 'n');
  EXPECT_EQ((*groups)[0].members[0].zone_name, cut);
  EXPECT_EQ((*groups)[0].members[0].software_version, cut);
}

TEST(BaseUrl, Cuts) {
  // The cut is at the first slash after the scheme separator, or at the first slash if there is no
  // scheme. Without such a slash the whole string is kept, and an empty string gives an empty
  // base, not nullopt.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"s://h:1400/xml/device_description.xml", "s://h:1400"},
      {"s://h:1400", "s://h:1400"},
      {"h:1400", "h:1400"},
      {"a/b", "a"},
      {"", ""},
      {"http://[fe80::1]:1400/xml", "http://[fe80::1]:1400"},
      {"http://h:1400/x?y#z@w", "http://h:1400"},  // after the first '/' anything goes
  };
  for (const auto& [url, base] : cases) {
    EXPECT_EQ(base_url_of(url), base) << url;
  }
}

TEST(BaseUrl, RefusesWhatIsNoHostAndPort) {
  // Each has a user part, a query or fragment mark, white space or a control character before the
  // path starts. In the second case the question mark comes before the slash, so the slash does
  // not end a plain host and port.
  const std::string_view cases[] = {
      "http://user@evil:1400/x", "http://h:1400?x/y", "http://h#x/y",
      "http://h x:1400/",        "http://h\t/x",      "http://h\r\nX: y/",
      "http://h\u3000/x",        " http://h:1400/x",  "http://h\x01/x",
  };
  for (const std::string_view url : cases) {
    EXPECT_EQ(base_url_of(url), std::nullopt) << url;
    // host_of has no separate failure value: a refused URL and an empty one both give an empty
    // string.
    EXPECT_EQ(host_of(url), "") << url;
  }
  ZoneMember member;
  member.location = "http://a@b/x";
  EXPECT_EQ(member.base_url(), std::nullopt);
}

TEST(HostOf, Hosts) {
  // Port and square brackets are removed. Colons inside the brackets belong to the address, so ::1
  // survives whole, and the zone suffix %25eth0 is left undecoded.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"s://h:1400/xml", "h"},
      {"h:1400", "h"},
      {"", ""},
      {"http://192.168.1.150:1400/xml/device_description.xml", "192.168.1.150"},
      {"http://h", "h"},
      {"http://[fe80::1%25eth0]:1400/x", "fe80::1%25eth0"},
      {"http://[::1]:1400", "::1"},
  };
  for (const auto& [url, host] : cases) {
    EXPECT_EQ(host_of(url), host) << url;
  }
}

}  // namespace
}  // namespace wexo_upnp::zgt

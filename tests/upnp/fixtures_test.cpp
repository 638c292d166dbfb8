// Real bodies captured from speakers, unwrapped the way the callers do it: a NOTIFY body through
// the property set, a SOAP reply through its "...Response" element.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "upnp/didl.h"
#include "upnp/events.h"
#include "upnp/hms.h"
#include "upnp/xml.h"
#include "upnp/zgt.h"

namespace wexo_upnp {
namespace {

namespace fs = std::filesystem;
using wexo_model::SonosGen;

// Tries the directory next to the source tree first, then the absolute one, and returns the first
// that exists. An empty path means neither was found, which REQUIRE_FIXTURES turns into a skipped
// test.
fs::path fixtures_dir() {
  for (const fs::path& candidate :
       {fs::path(OMBRIX_SOURCE_DIR) / ".." / "shared" / "fixtures" / "node-sonos-discovery",
        fs::path("/work/shared/fixtures/node-sonos-discovery")}) {
    if (fs::is_directory(candidate)) {
      return candidate;
    }
  }
  return {};
}

// Has to be a macro: GTEST_SKIP returns from the function it is expanded in, so inside a helper it
// would leave only the helper and the test would run on. It belongs at the top of a test, before
// the first read_fixture.
#define REQUIRE_FIXTURES()                                                      \
  if (fixtures_dir().empty()) {                                                 \
    GTEST_SKIP() << "captured bodies not found (../shared/fixtures is absent)"; \
  }

// Reads in binary mode so that line breaks reach the parser exactly as captured. A file that
// cannot be opened gives an empty string here, and the failure then shows up in whichever parser
// receives it.
std::string read_fixture(std::string_view name) {
  std::ifstream in(fixtures_dir() / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The value of one evented variable of a NOTIFY body.
std::string property(std::string_view file, std::string_view variable) {
  // ASSERT macros need a function returning void, so this helper records failures with ADD_FAILURE
  // and hands back an empty string; the calling test is marked failed but keeps running.
  const auto properties = events::parse_property_set(read_fixture(file));
  if (!properties) {
    ADD_FAILURE() << file << ": " << properties.error().display();
    return {};
  }
  // The pairs are searched in order and the first one with this name wins.
  for (const auto& [name, value] : *properties) {
    if (name == variable) {
      return value;
    }
  }
  ADD_FAILURE() << file << " has no " << variable;
  return {};
}

TEST(CapturedBodies, AllAreWellFormed) {
  REQUIRE_FIXTURES();
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(fixtures_dir())) {
    if (entry.path().extension() != ".xml") {
      continue;
    }
    ++count;
    const xml::ParseResult result = xml::parse(read_fixture(entry.path().filename().string()));
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a successful result.
    EXPECT_TRUE(result) << entry.path() << ": " << result.error().display();
  }
  // Without this check a directory holding no .xml file would pass, since the loop body would have
  // tested nothing.
  EXPECT_GT(count, 0u);
}

TEST(CapturedBodies, ZoneGroupState) {
  REQUIRE_FIXTURES();
  // The property's value is itself an XML document carried as text, so the body is parsed twice:
  // once for the property set and once for the zone groups inside it.
  const auto groups = zgt::parse_zone_group_state(property("zonegroupstate.xml", "ZoneGroupState"));
  ASSERT_TRUE(groups) << groups.error().display();
  // The size is asserted, not merely expected, because the lines below index into the vector.
  ASSERT_EQ(groups->size(), 2u);

  const zgt::ZoneGroup& boost = (*groups)[0];
  EXPECT_EQ(boost.id, "RINCON_00000000000001400:0");
  // The capture breaks this attribute across lines; the break reads back as spaces.
  EXPECT_EQ(boost.coordinator, "RINCON_00000000000001400" + std::string(13, ' '));
  ASSERT_EQ(boost.members.size(), 1u);
  EXPECT_EQ(boost.members[0].zone_name, "BOOST");
  EXPECT_TRUE(boost.members[0].invisible);
  EXPECT_EQ(boost.members[0].icon, "x-rincon-roomicon:viper");
  EXPECT_EQ(boost.members[0].software_version, "31.8-24090");
  EXPECT_EQ(boost.members[0].base_url(), "http://192.168.1.150:1400");

  const zgt::ZoneGroup& house = (*groups)[1];
  EXPECT_EQ(house.id, "RINCON_00000000000001400:66");
  // Listed in the order of the capture and compared by position. Two members are called "TV Room"
  // and all six carry the same uuid, so only the address tells every row apart.
  const std::pair<std::string_view, std::string_view> members[] = {
      {"TV Room", "192.168.1.155"}, {"Kitchen", "192.168.1.151"},  {"Bedroom", "192.168.1.153"},
      {"TV Room", "192.168.1.154"}, {"Bathroom", "192.168.1.157"}, {"Office", "192.168.1.156"},
  };
  ASSERT_EQ(house.members.size(), std::size(members));
  for (size_t i = 0; i < std::size(members); ++i) {
    const zgt::ZoneMember& member = house.members[i];
    EXPECT_EQ(member.zone_name, members[i].first);
    EXPECT_EQ(zgt::host_of(member.location), members[i].second);
    EXPECT_EQ(member.uuid, "RINCON_00000000000001400");
    EXPECT_TRUE(member.satellites.empty());
    EXPECT_EQ(member.generation, SonosGen::Unknown);
  }
  EXPECT_TRUE(house.members[0].invisible);
  EXPECT_FALSE(house.members[1].invisible);
  // Both entries of this map name the same uuid, which is kept as it was received: the attribute
  // is compared as raw text, not as a parsed list of channels.
  EXPECT_EQ(house.members[0].channel_map_set,
            "RINCON_00000000000001400:LF,RF;RINCON_00000000000001400:SW,SW");
  // A member without a channel map must read as nullopt; an empty string would fail here, so
  // absent and empty stay distinct.
  EXPECT_EQ(house.members[1].channel_map_set, std::nullopt);
}

TEST(CapturedBodies, ZoneGroupStateWithSatellites) {
  REQUIRE_FIXTURES();
  std::string text = property("zonegroupstate_with_satellites.xml", "ZoneGroupState");
  // The capture was edited by hand and lost the last "</ZoneGroup>"; the reader refuses it as a
  // speaker's own body would be refused. Repaired, it must read.
  const auto broken = zgt::parse_zone_group_state(text);
  // With the inner end tag gone, the parser meets "</ZoneGroups>" while a ZoneGroup is still open,
  // and that is the mismatch the error has to name.
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().text().find("mismatched end tag </ZoneGroups>"), std::string::npos)
      << broken.error().text();
  // Searching from the back finds the end tag of the outer element. Inserting right before it
  // closes the last group, the one left open, and leaves the earlier groups untouched.
  const size_t end = text.rfind("</ZoneGroups>");
  ASSERT_NE(end, std::string::npos);
  text.insert(end, "</ZoneGroup>");

  const auto groups = zgt::parse_zone_group_state(text);
  ASSERT_TRUE(groups) << groups.error().display();
  ASSERT_EQ(groups->size(), 3u);
  EXPECT_EQ((*groups)[1].members.size(), 6u);
  const zgt::ZoneGroup& theatre = (*groups)[2];
  EXPECT_EQ(theatre.coordinator, "RINCON_000PPP1400");
  EXPECT_EQ(theatre.id, "RINCON_000PPP1400:49");
  ASSERT_EQ(theatre.members.size(), 1u);
  const zgt::ZoneMember& main = theatre.members[0];
  EXPECT_EQ(main.uuid, "RINCON_000PPP1400");
  EXPECT_EQ(main.zone_name, "Home Theatre");
  EXPECT_FALSE(main.invisible);
  EXPECT_EQ(
      main.ht_sat_chan_map_set,
      "RINCON_000PPP1400:LF,RF;RINCON_000RRR1400:RR;RINCON_000SSS1400:LR;RINCON_000QQQ1400:SW");
  EXPECT_EQ(main.base_url(), "http://192.168.1.103:1400");
  // The satellites come in an order of their own: QQQ, RRR, SSS here, while the channel map above
  // names them RRR, SSS, QQQ. Sorting them by the map would break the comparison by index.
  const std::pair<std::string_view, std::string_view> satellites[] = {
      {"RINCON_000QQQ1400", "http://192.168.1.104:1400"},
      {"RINCON_000RRR1400", "http://192.168.1.105:1400"},
      {"RINCON_000SSS1400", "http://192.168.1.106:1400"},
  };
  ASSERT_EQ(main.satellites.size(), std::size(satellites));
  for (size_t i = 0; i < std::size(satellites); ++i) {
    EXPECT_EQ(main.satellites[i].uuid, satellites[i].first);
    EXPECT_EQ(main.satellites[i].base_url(), satellites[i].second);
    // Satellites are hidden although the main player is visible, and they repeat its room name, so
    // a list of rooms cannot be built from names alone.
    EXPECT_TRUE(main.satellites[i].invisible);
    EXPECT_EQ(main.satellites[i].zone_name, "Home Theatre");
  }
}

TEST(CapturedBodies, AvTransportLastChange) {
  REQUIRE_FIXTURES();
  const auto variables =
      events::parse_last_change(property("avtransportlastchange.xml", "LastChange"));
  ASSERT_TRUE(variables) << variables.error().display();
  // The total guards against variables lost or added in parsing, since only some of them are
  // checked by name below. A name that is missing makes at() throw, which also fails the test.
  EXPECT_EQ(variables->size(), 34u);
  EXPECT_EQ(variables->at("TransportState"), "PLAYING");
  EXPECT_EQ(variables->at("CurrentPlayMode"), "SHUFFLE");
  EXPECT_EQ(variables->at("CurrentTrack"), "43");
  EXPECT_EQ(variables->at("CurrentTrackURI"),
            "x-sonos-spotify:spotify%3atrack%3a5qAFqkXoQd2RfjZ2j1ay0w?sid=9&flags=8224&sn=9");
  EXPECT_EQ(variables->at("AVTransportURI"), "x-rincon-queue:RINCON_00000000000001400#0");
  EXPECT_EQ(variables->at("AVTransportURIMetaData"), "");
  EXPECT_EQ(variables->at("SleepTimerGeneration"), "0");  // r: prefix dropped
  // 0:05:18 is 5 * 60 + 18 = 318 seconds, so 318,000 milliseconds.
  EXPECT_EQ(parse_hms(variables->at("CurrentTrackDuration")), 318'000u);

  // The metadata is one more document nested as text inside LastChange, so it needs a parser of
  // its own after the event has been unwrapped.
  const auto track = didl::parse_didl(variables->at("CurrentTrackMetaData"));
  ASSERT_TRUE(track) << track.error().display();
  ASSERT_EQ(track->size(), 1u);
  // The expected track is built in full and compared in one go; members not assigned here are
  // expected to keep their defaults.
  didl::DidlObject expected;
  expected.id = "-1";
  expected.parent_id = "-1";
  expected.title = "Intermezzo No. 3 in C-sharp minor, Op. 117 - Andante con moto";
  expected.class_ = "object.item.audioItem.musicTrack";
  expected.creator = "Johannes Brahms";
  expected.album =
      "Glenn Gould plays Brahms: 4 Ballades op. 10; 2 Rhapsodies op. 79; 10 Intermezzi";
  // The track URI sits percent-encoded inside the query, so its own "%3a" appears as "%253a". The
  // parser has to hand the text over without decoding it, or the nested URI could no longer be
  // told from the outer one.
  expected.album_art_uri =
      "/getaa?s=1&u=x-sonos-spotify%3aspotify%253atrack%253a5qAFqkXoQd2RfjZ2j1ay0w%3fsid%3d9%26"
      "flags%3d8224%26sn%3d9";
  expected.uri = "x-sonos-spotify:spotify%3atrack%3a5qAFqkXoQd2RfjZ2j1ay0w?sid=9&flags=8224&sn=9";
  expected.protocol_info = "sonos.com-spotify:*:audio/x-spotify:*";
  expected.duration = "0:05:18";
  EXPECT_EQ((*track)[0], expected);

  for (const char* name : {"NextTrackMetaData", "EnqueuedTransportURIMetaData"}) {
    const auto objects = didl::parse_didl(variables->at(name));
    ASSERT_TRUE(objects) << name << ": " << objects.error().display();
    EXPECT_EQ(objects->size(), 1u) << name;
  }
}

TEST(CapturedBodies, RenderingControlLastChange) {
  REQUIRE_FIXTURES();
  const auto variables =
      events::parse_last_change(property("renderingcontrollastchange.xml", "LastChange"));
  ASSERT_TRUE(variables) << variables.error().display();
  // Comparing the whole map also proves that nothing besides the volume was reported.
  EXPECT_EQ(*variables, (events::VariableMap{{"Volume", "12"}}));
}

TEST(CapturedBodies, QueueBrowseReply) {
  REQUIRE_FIXTURES();
  const xml::ParseResult reply = xml::parse(read_fixture("queue.xml"));
  ASSERT_TRUE(reply) << reply.error().display();
  const std::optional<xml::Element> response = reply->root().find("BrowseResponse");
  ASSERT_TRUE(response);
  // The reply's arguments are read as texts by element name; "Result" holds an escaped DIDL
  // document, which is parsed separately below.
  const auto values = response->child_texts();
  EXPECT_EQ(values.at("NumberReturned"), "49");
  EXPECT_EQ(values.at("TotalMatches"), "49");
  EXPECT_EQ(values.at("UpdateID"), "20");

  const auto objects = didl::parse_didl(values.at("Result"));
  ASSERT_TRUE(objects) << objects.error().display();
  ASSERT_EQ(objects->size(), 49u);
  for (size_t i = 0; i < objects->size(); ++i) {
    const didl::DidlObject& object = (*objects)[i];
    // Queue ids count from 1 while the index counts from 0: the first object is "Q:0/1" and the
    // last "Q:0/49".
    EXPECT_EQ(object.id, "Q:0/" + std::to_string(i + 1));
    EXPECT_EQ(object.parent_id, "Q:0");
    EXPECT_FALSE(object.is_container);
    EXPECT_FALSE(object.title.empty());
    // The order matters: duration is dereferenced only after it is known to be present. The final
    // operand then requires that parse_hms accepts it.
    EXPECT_TRUE(object.uri && object.duration && parse_hms(*object.duration)) << object.id;
  }
  const didl::DidlObject& first = objects->front();
  EXPECT_EQ(first.title, "Prayers/Triangles");
  EXPECT_EQ(first.creator, "Deftones");
  EXPECT_EQ(first.album, "Prayers/Triangles");
  EXPECT_EQ(first.duration, "0:03:37");
  EXPECT_EQ(first.uri,
            "x-sonos-spotify:spotify%3atrack%3a2uAWmcvujYUNTPCIb2VYKH?sid=9&flags=8224&sn=2");
  const didl::DidlObject& last = objects->back();
  EXPECT_EQ(last.title, "Alive");
  EXPECT_EQ(last.creator, "Escape the Fate");
  EXPECT_EQ(last.duration, "0:03:08");
}

}  // namespace
}  // namespace wexo_upnp
